// The main window's side of the preferences and proxy dialogs.
#include "MainWindow.h"

#include "ProxyDialog.h"
#include "SetDialog.h"
#include "settings/SettingsKeys.h"

#include <QLineEdit>

namespace {

// Looks up a line edit among the dialog's children by object name. If no field has that name,
// nothing happens, so a renamed field just stays blank.
void setText(QWidget* dialog, const char* name, const QString& text)
{
    if (auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name)))
        edit->setText(text);
}

} // namespace

void MainWindow::createDialogs()
{
    // The dialog selects its controls from the preferences and follows them.
    m_setDialog = new SetDialog();
    m_setDialog->setPreferences(m_preferences);
    m_proxyDialog = new ProxyDialog();
    m_proxyDialog->setMainWindow(this);

    // These are the values the main window loaded at start. Setting text this way does not emit
    // editingFinished, so the dialog's own copy is left as it loaded it.
    setText(m_proxyDialog, "host", m_proxy.host);
    setText(m_proxyDialog, "port", m_proxy.port);
    setText(m_proxyDialog, "user", m_proxy.user);
    setText(m_proxyDialog, "password", m_proxy.password);
}

void MainWindow::showPreferencesCentred()
{
    // The dialogs exist only once createDialogs has run; a call before that does nothing.
    if (m_setDialog)
        showCentred(m_setDialog);
}

void MainWindow::showProxyCentred()
{
    if (m_proxyDialog)
        showCentred(m_proxyDialog);
}

// The preferences store saves the value at once and announces it per key, so the preferences
// dialog selects the new state through its connection.
void MainWindow::setTranslationState(const QString& state)
{
    m_preferences->setValue(hark::keys::TranslationState, state);
}

void MainWindow::setTranslationControlEnabled(bool enabled)
{
    if (m_setDialog)
        m_setDialog->setTranslationControlEnabled(enabled);
}
