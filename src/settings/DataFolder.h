#pragma once

#include "SettingsFile.h"

#include <QString>
#include <memory>

namespace hark {

// The per-user writable folder every stored path is built from. Always ends
// with a separator; computed afresh on each call and never created here.
QString dataFolder();

// dataFolder() + "settings.ini"
QString settingsFilePath();

// A settings object on the settings file, for one use: changes reach the
// disk when it is dropped.
std::unique_ptr<SettingsFile> openSettings();

} // namespace hark
