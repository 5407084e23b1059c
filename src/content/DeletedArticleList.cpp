#include "DeletedArticleList.h"

#include <QStringList>

void DeletedArticleList::add(const QString& articleId)
{
    if (!m_text.isEmpty())
        m_text += QLatin1Char(',');
    m_text += articleId;
}

void DeletedArticleList::remove(const QString& articleId)
{
    // Whole entries only: removing "a" must not eat the end of "ba".
    QStringList ids = m_text.split(QLatin1Char(','));
    ids.removeAll(articleId);
    m_text = ids.join(QLatin1Char(','));
}
