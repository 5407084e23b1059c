/*
 * Names every key of the settings file as shared constants, so each reader and writer spells a key
 * the same way. The eight preference keys come first, in the same order as the fields of
 * PreferenceValues. The proxy and window keys follow.
 */
#pragma once

#include <QRect>
#include <QString>

// Every key of the settings file, in one place.
namespace hark::keys {

inline const QString FontLevel = QStringLiteral("FontLevel");
inline const QString Theme = QStringLiteral("Theme");
inline const QString TextAlign = QStringLiteral("TextAlign");
inline const QString FontFamily = QStringLiteral("FontFamily");
inline const QString ExplainState = QStringLiteral("ExplainState");
inline const QString ExplainTipState = QStringLiteral("ExplainTipState");
inline const QString TranslationState = QStringLiteral("TranslationState");
inline const QString PlayRepeatTimes = QStringLiteral("PlayRepeatTimes");
// Milliseconds between two hearings of a dictated sentence.
inline const QString DictationGap = QStringLiteral("DictationGap");

// Each stored name equals its constant's name, and the four together form one ProxyValues record.
inline const QString ProxyHost = QStringLiteral("ProxyHost");
inline const QString ProxyPort = QStringLiteral("ProxyPort");
inline const QString ProxyUser = QStringLiteral("ProxyUser");
inline const QString ProxyPassword = QStringLiteral("ProxyPassword");

// The stored names carry an underscore and different case from the constant names. A lookup must
// use the constant, not a spelling built from the name.
inline const QString MainWindowRect = QStringLiteral("MainWindow_Rect");
inline const QString MainWindowIsMax = QStringLiteral("MainWindow_isMax");
inline const QString ComponentRect = QStringLiteral("Component_Rect");
inline const QString StorePrefix = QStringLiteral("storePrefix");

// This rectangle starts at (100, 100) and is 920 by 675. The main window lowers its minimum to 912
// by 675 before setting a rectangle, so this 675 height is not raised to the form's minimum.
inline const QRect DefaultMainWindowRect(100, 100, 920, 675);

} // namespace hark::keys
