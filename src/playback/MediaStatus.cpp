/*
 * Turns each of the five playback statuses into the text of its enumerator name.
 */
#include "MediaStatus.h"

namespace VelDataBase {

QString mediaStatusName(MediaStatus status)
{
    switch (status) {
    case MediaStatus::LoadingMedia:
        return QStringLiteral("LoadingMedia");
    case MediaStatus::LoadedMedia:
        return QStringLiteral("LoadedMedia");
    case MediaStatus::BufferingMedia:
        return QStringLiteral("BufferingMedia");
    case MediaStatus::BufferedMedia:
        return QStringLiteral("BufferedMedia");
    case MediaStatus::EndOfMedia:
        return QStringLiteral("EndOfMedia");
    }
    // A value outside the five enumerators, such as one cast from an unknown number, skips every
    // case and yields an empty string.
    return QString();
}

} // namespace VelDataBase
