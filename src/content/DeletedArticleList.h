#pragma once

#include <QString>

// Ids of articles the user deleted during this run, as "a,b,c" (no spaces),
// for the start page's history.
class DeletedArticleList
{
public:
    void add(const QString& articleId);
    // Removes every entry equal to the id (matched literally, never as a
    // pattern) with its separating comma.
    void remove(const QString& articleId);
    QString text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    QString m_text;
};
