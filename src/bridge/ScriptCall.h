#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class QWebFrame;

// The one way the native side runs script in a page. Templates hold %1..%n;
// every value is escaped as the body of a JavaScript string literal, so a
// quote, backslash, line break or "</" in a value reaches the page function
// unchanged instead of breaking or injecting script.
namespace hark::script {

QString escape(const QString& value);

// Fills %1..%n of the template with the escaped values in one pass; a
// placeholder without a value is left as it is.
QString fill(const QString& tmpl, const QStringList& values);

// Runs the filled template synchronously in the frame and returns its result;
// a missing frame gives an invalid variant.
QVariant call(QWebFrame* frame, const QString& tmpl, const QStringList& values = {});

} // namespace hark::script
