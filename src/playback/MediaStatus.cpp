#include "MediaStatus.h"

namespace VelDataBase {

QString mediaStatusName(MediaStatus status)
{
    switch (status) {
    case MediaStatus::UnknownMediaStatus:
        return QStringLiteral("UnknownMediaStatus");
    case MediaStatus::LoadingMedia:
        return QStringLiteral("LoadingMedia");
    case MediaStatus::LoadedMedia:
        return QStringLiteral("LoadedMedia");
    case MediaStatus::BufferingMedia:
        return QStringLiteral("BufferingMedia");
    case MediaStatus::EndOfMedia:
        return QStringLiteral("EndOfMedia");
    }
    return QString();
}

} // namespace VelDataBase
