/*
 * Keeps the proxy dialog's four texts, loaded from the settings when the dialog is built. A
 * finished edit copies its field into these values, and OK saves them and has the main window
 * apply them.
 */
#include "ProxyDialog.h"
#include "ui_ProxyDialog.h"

#include "MainWindow.h"
#include "resources/Resources.h"

ProxyDialog::ProxyDialog(QWidget* parent) : QWidget(parent), ui(new Ui::ProxyDialog)
{
    hark::initResources();
    ui->setupUi(this);
    m_values = hark::ProxyValues::load();
}

ProxyDialog::~ProxyDialog()
{
    delete ui;
}

void ProxyDialog::setMainWindow(MainWindow* window)
{
    m_mainWindow = window;
}

void ProxyDialog::on_host_editingFinished()
{
    m_values.host = ui->host->text();
}

void ProxyDialog::on_port_editingFinished()
{
    m_values.port = ui->port->text();
}

void ProxyDialog::on_user_editingFinished()
{
    m_values.user = ui->user->text();
}

void ProxyDialog::on_password_editingFinished()
{
    m_values.password = ui->password->text();
}

void ProxyDialog::on_ok_clicked()
{
    // Stored as typed; the main window reads the port as a number.
    m_values.save();
    // The main window is held through a guarded pointer; once it is gone, OK only saves.
    if (m_mainWindow)
        m_mainWindow->applyProxyAndLoad(m_values.host, m_values.port, m_values.user,
                                        m_values.password);
    close();
}

void ProxyDialog::on_cancel_clicked()
{
    // Cancel only closes. Edits finished before it stay in the values and are saved by a later OK.
    close();
}
