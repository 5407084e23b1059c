#pragma once

#include <QString>

namespace hark {

// The program's version text: in the start page address, the about text,
// the agent string and the update check.
inline const QString kVersion = QStringLiteral("3.4.0");
inline const QString kProductName = QStringLiteral("Harkling");

// The executable's folder (forward slashes); pages, catalogue and scripts live under it.
QString applicationFolder();

// "file:///" + application folder + "/static/index.html?lang=fr&version=3.4.0"
QString startPageUrl();

// "file:///" + application folder + "/local/<page>"
QString localPageUrl(const QString& page);

} // namespace hark
