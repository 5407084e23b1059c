#include "AppPaths.h"

#include <QCoreApplication>

namespace hark {

QString applicationFolder()
{
    return QCoreApplication::applicationDirPath();
}

static QString fileUrlOf(const QString& path)
{
    // On Linux the folder starts with "/", so "file:///" + "/home" would give
    // four slashes; keep the address well-formed with exactly three.
    QString p = path;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    return QStringLiteral("file:///") + p;
}

QString startPageUrl()
{
    return fileUrlOf(applicationFolder()) + QStringLiteral("/static/index.html?lang=fr&version=") +
           kVersion;
}

QString localPageUrl(const QString& page)
{
    return fileUrlOf(applicationFolder()) + QStringLiteral("/local/") + page;
}

} // namespace hark
