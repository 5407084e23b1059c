#pragma once

#include <QString>

namespace hark {

// An article id may become part of a file name only when it is a plain name:
// not empty, no "/", "\\", ".." and no NUL. Anything else is refused.
bool isPlainArticleId(const QString& id);

} // namespace hark
