// The update action of the main window.
#include "MainWindow.h"

#include "shell/VelUpdateDialog.h"

void MainWindow::on_action_update_triggered()
{
    // A new dialog each time; it checks at once and goes away when closed.
    auto* dialog = new VelUpdateDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
