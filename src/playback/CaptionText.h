#pragma once

#include <QString>

namespace hark {

// The sentence text as the video caption shows it: the page's quote escapes
// ("======" for ', ";;;;;;" for ") restored and HTML tags removed.
QString captionText(const QString& text);

// The translation caption: the "chinese" member when the text is a JSON
// object (with the quote escapes restored), else the text itself; tags removed.
QString translationCaptionText(const QString& text);

} // namespace hark
