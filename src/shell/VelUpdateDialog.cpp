/*
 * Builds the update window: the constructor starts an update check at once, the check answer fills
 * in the notes and an installer address, the Update button (OK) downloads the installer into the
 * data folder, and a finished download asks whether to run it and then quits the program. Every
 * network callback captures a QPointer, so an answer that arrives after the dialog is gone is
 * dropped. m_downloading is the shared state that accept, reject, the download callbacks and the
 * destructor all consult, so only a running transfer is ever cancelled.
 */
#include "VelUpdateDialog.h"
#include "ui_VelUpdateDialog.h"

#include "base/AppPaths.h"
#include "content/HttpManager.h"
#include "resources/Resources.h"
#include "settings/DataFolder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

VelUpdateDialog::VelUpdateDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::VelUpdateDialog>())
{
    // Called before setupUi, because the form built there refers to the icon.
    hark::initResources(); // the update icon
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->labelAppName->setText(hark::kProductName);
    ui->labelVersion->setText(tr("版本号：") + hark::kVersion);
    ui->updateText->setOpenLinks(false); // notes come from the network
    // Unbroken notes wrap instead of making one endless line.
    ui->updateText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    ui->labelProblem->hide();

    // The Open button plays the Update role and stays hidden until a check answer makes a download
    // possible; page 0 of the stack is shown while the check runs.
    QPushButton* update = ui->buttonBox->button(QDialogButtonBox::Open);
    update->setText(tr("更新"));
    update->hide();
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("取消"));

    ui->progressDownload->hide();
    ui->stackedWidget->setCurrentIndex(0);
    // The request goes out as soon as the dialog exists, so the answer may arrive before or after
    // the dialog is shown.
    checkUpdate();
}

VelUpdateDialog::~VelUpdateDialog()
{
    // A download still running when the dialog is destroyed would otherwise keep writing the
    // installer for a window that no longer exists.
    if (m_downloading)
        HttpManager::instance()->cancelDownload();
}

QString VelUpdateDialog::installerPath()
{
    QString path = hark::dataFolder() + QStringLiteral("hark_update.exe");
    // For example, a data folder of "C:\data\" gives "C:/data/hark_update.exe".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool VelUpdateDialog::startInstaller(const QString& path)
{
#ifndef Q_OS_WIN
    QFile file(path);
    // The owner's read, write and execute bits are added to the bits the file already has, so the
    // downloaded file can run as a program.
    file.setPermissions(file.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                        QFileDevice::ExeOwner);
#endif
    // Detached: a process owned by this program would be killed when it ends.
    if (!QProcess::startDetached(path, {})) {
        qWarning() << "update: cannot start the installer" << path;
        return false;
    }
    return true;
}

void VelUpdateDialog::checkUpdate()
{
    QPointer<VelUpdateDialog> self(this);
    // The QPointer turns a late answer for a deleted dialog into a no-op instead of a call on
    // freed memory.
    HttpManager::instance()->checkUpdate([self](bool ok, const QString& body) {
        if (self)
            self->onCheckResult(ok, body);
    });
}

void VelUpdateDialog::onCheckResult(bool ok, const QString& body)
{
    if (!ok) {
        close();
        QMessageBox::information(this, hark::kProductName, tr("您使用的是最新版本，无需更新。"),
                                 QMessageBox::Ok);
        return;
    }
    // Only the height changes, making room for the notes page.
    resize(width(), 300);
    QPushButton* update = ui->buttonBox->button(QDialogButtonBox::Open);
    update->show();

    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    if (!doc.isObject()) {
        // Nothing to download: the button stays visible but cannot be used.
        qWarning() << "update: the service's answer is not a JSON object";
        update->setEnabled(false);
        return;
    }
    const QJsonObject info = doc.object();
    // Notes as plain text and of bounded length: a server can send anything,
    // and laying out megabytes of text would freeze the program.
    QString notes = info.value(QStringLiteral("info")).toString();
    // For example, 5000 characters of notes become the first 4000 plus "…", 4001 in all.
    if (notes.size() > kMaxNotesLength)
        notes = notes.left(kMaxNotesLength) + QStringLiteral("…");
    // The version and date are also cut to 100 characters each, for the same reason as the notes.
    ui->updateText->setPlainText(hark::kProductName + QLatin1Char(' ') + tr("版本号：") +
                                 info.value(QStringLiteral("version")).toString().left(100) +
                                 QLatin1Char('\n') + tr("发布日期：") +
                                 info.value(QStringLiteral("publish_date")).toString().left(100) +
                                 QStringLiteral("\n\n") + tr("更新内容：") + notes);
    const QString address = info.value(QStringLiteral("url")).toString();
    // The installer is code this program runs: it comes over verified TLS or
    // not at all.
    if (!address.isEmpty() &&
        !HttpManager::isAllowedAddress(address, HttpManager::Transport::HttpsOnly)) {
        qWarning() << "update: installer address refused:" << address.left(200);
        showProblem(tr("安装程序的地址不是 https 地址，已拒绝下载：") + address.left(200));
    } else {
        m_downloadAddress = address;
    }
    // An empty or refused address leaves m_downloadAddress empty, which keeps the button disabled;
    // page 1 shows the notes either way.
    update->setEnabled(!m_downloadAddress.isEmpty());
    ui->stackedWidget->setCurrentIndex(1);
}

void VelUpdateDialog::accept()
{
    // Guards against a second click or Enter while a download runs; QDialog::accept is never
    // called, so the dialog stays open.
    if (m_downloadAddress.isEmpty() || m_downloading)
        return;
    ui->progressDownload->setRange(0, 100);
    ui->progressDownload->setValue(0);
    ui->progressDownload->show();
    ui->buttonBox->button(QDialogButtonBox::Open)->setEnabled(false);
    ui->labelProblem->hide();
    // The folder is made first so the download has a place to write the installer.
    QDir().mkpath(hark::dataFolder());

    m_downloading = true;
    QPointer<VelUpdateDialog> self(this);
    HttpManager::instance()->downloadFile(
        m_downloadAddress, installerPath(),
        [self](long long received, long long total) {
            if (self)
                self->onDownloadProgress(received, total);
        },
        [self](bool ok, const QString& path) {
            if (self)
                self->onDownloadFinished(ok, path);
        },
        HttpManager::Transport::HttpsOnly);
}

void VelUpdateDialog::reject()
{
    if (m_downloading) {
        HttpManager::instance()->cancelDownload();
        // The flag is cleared so the destructor does not cancel the same download a second time.
        m_downloading = false;
    }
    QDialog::reject();
}

void VelUpdateDialog::onDownloadProgress(long long received, long long total)
{
    if (total > 0) {
        ui->progressDownload->setRange(0, 100);
        // For example, 512 of 2048 bytes gives 25; the product is computed in long long, so large
        // files do not overflow before the division.
        ui->progressDownload->setValue(int(received * 100 / total));
    } else {
        // No length from the server: a busy bar instead of a made-up percentage.
        ui->progressDownload->setRange(0, 0);
    }
}

void VelUpdateDialog::showProblem(const QString& text)
{
    ui->labelProblem->setText(text);
    ui->labelProblem->show();
}

void VelUpdateDialog::onDownloadFinished(bool ok, const QString& path)
{
    // Cleared first, so a later Cancel or the destructor never cancels a transfer that has already
    // ended.
    m_downloading = false;
    if (!ok) {
        // No installer was kept; the dialog says why and waits, "更新"
        // disabled, for Cancel.
        qWarning() << "update: installer download failed:" << path;
        // When the download fails, the second argument is shown as the reason, cut to 300
        // characters.
        showProblem(tr("下载失败：") + path.left(300));
        return;
    }
    ui->progressDownload->setRange(0, 100);
    ui->progressDownload->setValue(100);
    const auto answer =
        QMessageBox::question(this, hark::kProductName, tr("下载完成，是否安装更新？"),
                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        // Declining closes the dialog and leaves the downloaded file in place.
        reject();
        return;
    }
    // If the installer cannot be started, the dialog stays open with the bar at 100 and the
    // program keeps running.
    if (startInstaller(path))
        QCoreApplication::exit(0);
}
