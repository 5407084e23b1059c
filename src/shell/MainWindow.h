#pragma once

#include "bridge/BridgeHost.h"
#include "settings/Preferences.h"

#include <QMainWindow>
#include <QPointer>

class QPrinter;
class QTextBrowser;

namespace Ui {
class MainWindow;
}

class WebApi;
class Paragraph;
class HarkLayout;
class SetDialog;
class ProxyDialog;
class WebView;
class DataDialog;

class MainWindow : public QMainWindow, public BridgeHost
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows the dialog, then centres it over this window.
    void showCentred(QWidget* dialog);
    void showPreferencesCentred();
    void showProxyCentred();

    // What the bridges call back into.
    QWidget* hostWindow() override { return this; }
    void showPreferencesDialog() override { showPreferencesCentred(); }
    void setPrintContent(const QString& html, const QString& title) override;
    void setPrintEnabled(bool enabled) override;
    void setMenuBarVisible(bool visible) override;
    void setTranslationControlEnabled(bool enabled) override;
    void addVideoWidget(QWidget* video) override;

    // A page changed the translation state: keep it, select it in the
    // preferences dialog and store it.
    void setTranslationState(const QString& state);
    // Sets the application-wide proxy, then loads the start page.
    void applyProxyAndLoad(const QString& host, const QString& port, const QString& user,
                           const QString& password);
    // Writes MainWindow_isMax, and MainWindow_Rect when the window is normal.
    void saveGeometryToSettings();

    WebView* view() const { return m_view; }
    WebApi* bridge() const { return m_bridge; }
    Paragraph* paragraphWindow() const { return m_paragraph; }
    SetDialog* preferencesDialog() const { return m_setDialog; }
    ProxyDialog* proxyDialog() const { return m_proxyDialog; }
    HarkLayout* harkLayout() const { return m_layout; }
    const hark::PreferenceValues& preferences() const { return m_preferences->values(); }
    hark::Preferences* preferenceStore() const { return m_preferences; }
    QString startPageUrl() const { return m_startPageUrl; }
    QTextBrowser* printContent() const { return m_printContent; }
    QString printTitle() const { return m_printTitle; }
    QPrinter* printer() const { return m_printer; }

    // The texts of the About and Shortcuts boxes.
    QString aboutText() const;
    QString shortcutsText() const;
    // Creates the printer on first use and sets it up for the print content.
    QPrinter* preparePrinter();

public slots:
    void on_action_Preferences_triggered();
    void on_action_Proxy_triggered();
    void printPage(QPrinter* printer);

private slots:
    void on_action_About_triggered();
    void on_action_Shortcuts_triggered();
    void on_action_Support_triggered();
    void on_action_Copy_triggered();
    void on_action_Homepage_triggered();
    void on_action_Print_triggered();
    void on_action_Quit_triggered();
    void on_action_update_triggered();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void restoreGeometryFromSettings();
    void buildPageHost();
    // Creates the preferences and proxy dialogs and selects their controls
    // from the stored values.
    void createDialogs();
    void applyGlobalWebSettings();

    // Only for the end of the run: the data page host lives as long as the
    // program, and its page's storage is written out when it goes.
    QPointer<DataDialog> m_dataHost;
    Paragraph* m_paragraph = nullptr;
    HarkLayout* m_layout = nullptr;
    SetDialog* m_setDialog = nullptr;
    ProxyDialog* m_proxyDialog = nullptr;
    WebView* m_view = nullptr;
    WebApi* m_bridge = nullptr;
    QString m_startPageUrl;
    hark::Preferences* m_preferences = nullptr;
    hark::ProxyValues m_proxy;
    QString m_printTitle;
    QPrinter* m_printer = nullptr;
    Ui::MainWindow* ui = nullptr;
    QTextBrowser* m_printContent = nullptr;
};
