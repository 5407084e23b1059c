#pragma once

#include <QString>

// Extracts a password-protected content archive into a folder, entry by
// entry in archive order. Entries whose names would land outside the folder
// (absolute names, ".." segments) are skipped and logged. An entry reaches
// the disk only when it was read whole and its checks passed, so a wrong
// password (which the zip library only reports as a CRC error after the
// data was read) leaves nothing behind for that entry.
class ArchiveExtractor
{
public:
    // Returns true when every entry (matching the filter, when it is not
    // empty) was extracted and the archive closed without error. Entries
    // extracted before a failure stay on disk.
    static bool extract(const QString& zipPath, const QString& destination, const QString& password,
                        const QString& filter = QString());

    // Whether an entry name stays inside the extraction folder.
    static bool isContainedEntryName(const QString& name);
};
