#pragma once

#include <QString>

namespace VelDataBase {

// The five playback statuses reported by the play manager.
enum class MediaStatus {
    UnknownMediaStatus,
    LoadingMedia,
    LoadedMedia,
    BufferingMedia,
    EndOfMedia,
};

// A readable name for logs.
QString mediaStatusName(MediaStatus status);

} // namespace VelDataBase
