#pragma once

#include "settings/Preferences.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

namespace Ui {
class SetDialog;
}

class QComboBox;

// The modal preferences dialog. Each combo box item carries its value word
// as item data; the dialog keeps the eight words while open and, on OK,
// writes them to the preferences, which store them and have the main bridge
// push them to the pages.
class SetDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SetDialog(QWidget* parent = nullptr);
    ~SetDialog() override;

    // Selects the controls from the preferences and follows their changes
    // (a page may change the translation state at any time).
    void setPreferences(hark::Preferences* preferences);
    // The eight words as they would be stored on OK.
    const hark::PreferenceValues& values() const { return m_values; }
    // Whether the article shown has a translation to switch at all.
    void setTranslationControlEnabled(bool enabled);

protected:
    void showEvent(QShowEvent* event) override;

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
    // The combo box that shows the preference key; null for other keys.
    QComboBox* comboFor(const QString& key) const;
    // Selects the item whose word is the value; a word outside the items
    // leaves the control where it is.
    void select(const QString& key, const QString& value);

    Ui::SetDialog* ui;
    QPointer<hark::Preferences> m_preferences;
    hark::PreferenceValues m_values;
};
