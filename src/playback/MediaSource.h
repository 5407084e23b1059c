#pragma once

#include <QString>

namespace hark {

// An article's medium is shown as video when its lower-cased address holds
// "mp4" after the first character (a match at index 0 does not count) or its
// media type is "4"; everything else is audio.
inline bool isVideoMedium(const QString& src, const QString& mediaType)
{
    return src.toLower().indexOf(QLatin1String("mp4"), 1) >= 1 || mediaType == QLatin1String("4");
}

// The player path of a local medium: every "file://" removed, so the root
// slash of "file:///home/u/a.mp3" stays ("/home/u/a.mp3"); an address without
// the prefix is used as given.
inline QString localMediaPath(const QString& src)
{
    return QString(src).remove(QStringLiteral("file://"));
}

} // namespace hark
