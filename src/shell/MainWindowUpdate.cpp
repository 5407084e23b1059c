// The update action of the main window.
#include "MainWindow.h"

#include <QDebug>

void MainWindow::on_action_update_triggered()
{
    qWarning() << "update check: the update dialog is not part of this build yet";
}
