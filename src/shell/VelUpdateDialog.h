#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class VelUpdateDialog;
}

// Asks the service whether a newer version exists, shows its version, date
// and notes, downloads the installer into the data folder on request and
// starts it.
class VelUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    explicit VelUpdateDialog(QWidget* parent = nullptr);
    ~VelUpdateDialog() override;

    // data folder + "hark_update.exe", forward slashes only.
    static QString installerPath();
    // Makes the file executable by its owner (not on Windows) and starts it
    // as a process of its own that outlives this program.
    static bool startInstaller(const QString& path);

    // Longest notes shown; the rest of a longer text is cut off.
    static constexpr int kMaxNotesLength = 4000;

    QString downloadAddress() const { return m_downloadAddress; }
    bool isDownloading() const { return m_downloading; }

public slots:
    void checkUpdate();
    // Starts the installer download; the dialog stays open.
    void accept() override;
    // Stops a running download, then closes.
    void reject() override;

    // The answer of the update check.
    void onCheckResult(bool ok, const QString& body);

private:
    void onDownloadProgress(long long received, long long total);
    void onDownloadFinished(bool ok, const QString& path);
    // Says in the dialog why no installer is fetched or kept.
    void showProblem(const QString& text);

    std::unique_ptr<Ui::VelUpdateDialog> ui;
    QString m_downloadAddress;
    bool m_downloading = false;
};
