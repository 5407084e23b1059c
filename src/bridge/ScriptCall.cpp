/*
 * Builds script text by copying a template and putting escaped values in place of its %n markers,
 * then runs it in a frame. escape rewrites only the characters that could end or break a quoted
 * string literal. fill scans the template once, so markers inside inserted values are never
 * expanded.
 */
#include "ScriptCall.h"

#include <QWebFrame>

namespace hark::script {

QString escape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        // These line separators would end a string literal in older script engines, so they are
        // written as escapes.
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        case '<':
            // "</" could close an enclosing script element.
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('/'))
                out += QStringLiteral("<\\");
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString fill(const QString& tmpl, const QStringList& values)
{
    QString out;
    out.reserve(tmpl.size() + 64);
    for (int i = 0; i < tmpl.size(); ++i) {
        const QChar c = tmpl.at(i);
        if (c == QLatin1Char('%') && i + 1 < tmpl.size() && tmpl.at(i + 1).isDigit()) {
            int j = i + 1;
            int n = 0;
            // At most two digits are read, so markers go up to %99. "%123" is read as %12 followed
            // by a literal "3".
            while (j < tmpl.size() && tmpl.at(j).isDigit() && j - i <= 2)
                n = n * 10 + tmpl.at(j++).digitValue();
            // Out of range, for example %0 or %5 with three values: the '%' is copied and the
            // digits follow as plain text.
            if (n >= 1 && n <= values.size()) {
                out += escape(values.at(n - 1));
                // The marker's digits are skipped. The value is appended to the output and never
                // rescanned.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QVariant call(QWebFrame* frame, const QString& tmpl, const QStringList& values)
{
    // No frame: nothing runs and the result is an invalid variant.
    if (!frame)
        return QVariant();
    return frame->evaluateJavaScript(fill(tmpl, values));
}

} // namespace hark::script
