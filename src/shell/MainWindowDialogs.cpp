// The main window's side of the preferences and proxy dialogs.
#include "MainWindow.h"

#include "ProxyDialog.h"
#include "SetDialog.h"
#include "settings/DataFolder.h"
#include "settings/SettingsKeys.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Selects the item that stands for the word; a word outside the table
// leaves the control where it is.
void selectWord(QComboBox* combo, const QStringList& words, const QString& word)
{
    const int index = words.indexOf(word);
    if (combo && index >= 0)
        combo->setCurrentIndex(index);
}

void setText(QWidget* dialog, const char* name, const QString& text)
{
    if (auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name)))
        edit->setText(text);
}

} // namespace

void MainWindow::createDialogs()
{
    m_setDialog = new SetDialog();
    m_setDialog->setBridge(m_bridge);
    m_proxyDialog = new ProxyDialog();
    m_proxyDialog->setMainWindow(this);

    // Selecting a control fires the dialog's slot, so its words follow ours.
    const auto combo = [this](const char* name) {
        return m_setDialog->findChild<QComboBox*>(QLatin1String(name));
    };
    const hark::PreferenceValues& p = m_preferences;
    selectWord(combo("fontsize"), SetDialog::fontLevelWords(), p.fontLevel);
    selectWord(combo("theme"), SetDialog::themeWords(), p.theme);
    selectWord(combo("textAlign"), SetDialog::textAlignWords(), p.textAlign);
    if (QComboBox* family = combo("fontFamily")) {
        // Not editable: an unknown family matches no item and changes nothing.
        family->setCurrentText(p.fontFamily);
    }

    setText(m_proxyDialog, "host", m_proxy.host);
    setText(m_proxyDialog, "port", m_proxy.port);
    setText(m_proxyDialog, "user", m_proxy.user);
    setText(m_proxyDialog, "password", m_proxy.password);

    combo("translationState")->setEnabled(true);
    combo("explainState")->setEnabled(true);
    combo("playRepeatTimes")->setEnabled(true);
    combo("explainTipState")->setEnabled(p.explainState != QLatin1String("close"));
    selectWord(combo("translationState"), SetDialog::translationWords(), p.translationState);
    selectWord(combo("explainState"), SetDialog::explainStateWords(), p.explainState);
    // The combo's index is the count minus the first count; a count outside
    // the offered ones would clear the combo, so it leaves it alone instead.
    bool ok = false;
    const int repeatIndex = p.playRepeatTimes.toInt(&ok) - SetDialog::kFirstRepeatCount;
    QComboBox* repeat = combo("playRepeatTimes");
    if (ok && repeatIndex >= 0 && repeatIndex < repeat->count())
        repeat->setCurrentIndex(repeatIndex);
}

void MainWindow::showPreferencesCentred()
{
    if (m_setDialog)
        showCentred(m_setDialog);
}

void MainWindow::showProxyCentred()
{
    if (m_proxyDialog)
        showCentred(m_proxyDialog);
}

void MainWindow::setTranslationState(const QString& state)
{
    m_preferences.translationState = state;
    if (m_setDialog) {
        selectWord(m_setDialog->findChild<QComboBox*>(QStringLiteral("translationState")),
                   SetDialog::translationWords(), state);
    }
    auto settings = hark::openSettings();
    settings->setValue(hark::keys::TranslationState, state);
}

void MainWindow::enableTranslationControl(const QString& value)
{
    if (!m_setDialog)
        return;
    if (auto* control = m_setDialog->findChild<QComboBox*>(QStringLiteral("translationState")))
        control->setEnabled(value == QLatin1String("true"));
}
