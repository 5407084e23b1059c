#pragma once

#include "settings/Preferences.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

namespace Ui {
class SetDialog;
}

class WebApi;

// The modal preferences dialog. Each combo box maps its index to a value
// word; the dialog keeps the eight words while open and, on OK, stores them,
// hands them to the main bridge and pushes them to the pages.
class SetDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SetDialog(QWidget* parent = nullptr);
    ~SetDialog() override;

    void setBridge(WebApi* bridge);
    // The eight words as they would be stored on OK.
    const hark::PreferenceValues& values() const { return m_values; }

    // The value word of each combo index, shared with whoever selects the
    // controls from stored words.
    static const QStringList& fontLevelWords();
    static const QStringList& themeWords();
    static const QStringList& textAlignWords();
    static const QStringList& explainStateWords();
    static const QStringList& explainTipWords();
    static const QStringList& translationWords();
    // The dictation counts start at three: index 0 is "3".
    static constexpr int kFirstRepeatCount = 3;

private slots:
    void on_fontsize_currentIndexChanged(int index);
    void on_theme_currentIndexChanged(int index);
    void on_textAlign_currentIndexChanged(int index);
    void on_fontFamily_currentTextChanged(const QString& arg1);
    void on_explainState_currentIndexChanged(int index);
    void on_explainTipState_currentIndexChanged(int index);
    void on_translationState_currentIndexChanged(int index);
    void on_playRepeatTimes_currentIndexChanged(int index);
    void on_okBtn_clicked();
    void on_cancelBtn_clicked();

private:
    Ui::SetDialog* ui;
    QPointer<WebApi> m_bridge;
    hark::PreferenceValues m_values;
};
