#pragma once

#include "settings/Preferences.h"

#include <QPointer>
#include <QWidget>

namespace Ui {
class ProxyDialog;
}

class MainWindow;

// The proxy settings window (not modal). Finished edits are kept; Save stores
// them and has the main window apply them and reload the start page.
class ProxyDialog : public QWidget
{
    Q_OBJECT
public:
    explicit ProxyDialog(QWidget* parent = nullptr);
    ~ProxyDialog() override;

    void setMainWindow(MainWindow* window);
    // The four texts as they would be saved now.
    const hark::ProxyValues& values() const { return m_values; }

private slots:
    void on_host_editingFinished();
    void on_port_editingFinished();
    void on_user_editingFinished();
    void on_password_editingFinished();
    void on_ok_clicked();
    void on_cancel_clicked();

private:
    Ui::ProxyDialog* ui;
    QPointer<MainWindow> m_mainWindow;
    hark::ProxyValues m_values;
};
