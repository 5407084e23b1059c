/*
 * Builds every stored path from the platform's writable data location plus a fixed subfolder, and
 * opens the settings file there.
 */
#include "DataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace hark {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation) +
           QStringLiteral("/Lumenpath/hark_fr") + QDir::separator();
}

QString settingsFilePath()
{
    return dataFolder() + QStringLiteral("settings.ini");
}

std::unique_ptr<SettingsFile> openSettings()
{
    return std::make_unique<SettingsFile>(settingsFilePath());
}

} // namespace hark
