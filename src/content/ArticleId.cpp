/*
 * Accepts an id only if it is not empty and has no "/", "\\", ".." or NUL. "a..b" is refused too.
 */
#include "ArticleId.h"

namespace hark {

bool isPlainArticleId(const QString& id)
{
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\')) &&
           !id.contains(QStringLiteral("..")) && !id.contains(QChar(0));
}

} // namespace hark
