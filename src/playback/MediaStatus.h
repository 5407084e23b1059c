#pragma once

#include <QMetaType>

namespace VelDataBase {

// The five playback statuses the play manager reports to the bridge. The
// numbers are part of that contract: the bridge ignores anything outside 0..4.
enum class MediaStatus
{
    LoadingMedia = 0,   // a file has started to load
    LoadedMedia = 1,    // the file is loaded and playback can begin
    BufferingMedia = 2, // buffering started
    BufferedMedia = 3,  // buffering ended
    EndOfMedia = 4,     // one second before the duration
};

} // namespace VelDataBase

Q_DECLARE_METATYPE(VelDataBase::MediaStatus)
