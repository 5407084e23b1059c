/*
 * Copies a stored medium to a path picked through the injected chooser. It suggests the remembered
 * export folder plus a cleaned file name, and saves the chosen folder back to the settings.
 */
#include "MediaExport.h"

#include "settings/DataFolder.h"
#include "settings/SettingsKeys.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MediaExport", text);
}

} // namespace

MediaExport::MediaExport(Chooser chooser) : m_chooser(std::move(chooser)) {}

QString MediaExport::cleanFileName(const QString& fileName)
{
    QString name = fileName;
    name.remove(QLatin1Char('?'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.remove(QLatin1Char('\\'));
    return name;
}

QString MediaExport::startFolder()
{
    const QString prefix = hark::openSettings()->value(hark::keys::StorePrefix).toString();
    if (!prefix.isEmpty())
        return prefix;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/");
}

MediaExport::Result MediaExport::exportFile(const QString& source, const QString& fileName)
{
    const QString suggested = startFolder() + cleanFileName(fileName);
    // Video only when ".mp4" is found after the first character. For example, "/docs/a.mp4" finds
    // it at index 7, so the video dialog is used.
    const bool video = suggested.indexOf(QLatin1String(".mp4")) > 0;
    // Without a chooser nothing is asked and the settings stay untouched.
    if (!m_chooser)
        return Cancelled;
    const QString chosen = video ? m_chooser(tr("保存视频文件"), suggested, tr("视频文件(*.mp4)"))
                                 : m_chooser(tr("保存音频文件"), suggested, tr("音频文件(*.mp3)"));
    if (chosen.isEmpty())
        return Cancelled;

    // Keeps the chosen path up to and including its last "/". For example, "/home/u/a.mp3" gives
    // "/home/u/"; a path with no "/" stores empty text.
    hark::openSettings()->setValue(hark::keys::StorePrefix,
                                   chosen.left(chosen.lastIndexOf(QLatin1Char('/')) + 1));
    // A missing source would otherwise cost the user the file being replaced.
    if (!QFile::exists(source))
        return Failed;
    // QFile::copy does not overwrite, so the old target goes first.
    if (QFile::exists(chosen))
        QFile::remove(chosen);
    return QFile::copy(source, chosen) ? Exported : Failed;
}

QString MediaExport::successMessage()
{
    return tr("文件导出成功。");
}

QString MediaExport::failureMessage()
{
    return tr("文件导出失败，请尝试重新下载后导出。");
}
