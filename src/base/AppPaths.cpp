#include "AppPaths.h"

#include <QCoreApplication>
#include <QUrl>

namespace hark {

QString applicationFolder()
{
    return QCoreApplication::applicationDirPath();
}

static QString fileUrlOf(const QString& path)
{
    // "file:///" + the folder, with the folder percent-encoded: a "#", "?" or
    // "%" in its name would otherwise end the path or be decoded when the
    // address is parsed, and the page would not load. A Linux folder's
    // leading "/" gives exactly three slashes, not four.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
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
