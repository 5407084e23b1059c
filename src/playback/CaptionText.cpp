/*
 * Turns the page's sentence text into caption text: quote escapes restored, then every
 * angle-bracketed run removed. The translation variant reads the text as JSON first and falls back
 * to the raw text.
 */
#include "CaptionText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace hark {

namespace {

QString restoreQuotes(QString text)
{
    text.replace(QStringLiteral("======"), QStringLiteral("'"));
    text.replace(QStringLiteral(";;;;;;"), QStringLiteral("\""));
    return text;
}

QString stripTags(QString text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    return text.remove(tag);
}

} // namespace

QString captionText(const QString& text)
{
    return stripTags(restoreQuotes(text));
}

QString translationCaptionText(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    QString shown = text;
    // Valid JSON that is not an object, or lacks the member, leaves an empty caption.
    if (error.error == QJsonParseError::NoError)
        shown = restoreQuotes(doc.object().value(QStringLiteral("chinese")).toString());
    return stripTags(shown);
}

} // namespace hark
