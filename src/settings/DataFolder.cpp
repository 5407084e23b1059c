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

std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(settingsFilePath(), QSettings::IniFormat);
}

} // namespace hark
