// The main window's side of the preferences and proxy dialogs.
#include "MainWindow.h"

#include "settings/DataFolder.h"
#include "settings/SettingsKeys.h"

void MainWindow::createDialogs() {}

void MainWindow::showPreferencesCentred() {}

void MainWindow::showProxyCentred() {}

void MainWindow::setTranslationState(const QString& state)
{
    m_preferences.translationState = state;
    auto settings = hark::openSettings();
    settings->setValue(hark::keys::TranslationState, state);
}

void MainWindow::enableTranslationControl(const QString&) {}
