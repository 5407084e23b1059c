#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace hark {

// Where the program says that something the user set or downloaded could
// not be stored. Every report is logged; the first one of each kind in a run
// is also handed to whoever shows the user the program's information box.
// Reports made before anyone listens wait for the first listener.
class SaveProblems : public QObject
{
    Q_OBJECT
public:
    enum class Kind
    {
        Settings, // the settings file cannot be read or written
        Download  // a downloaded file cannot be written into the data folder
    };

    static SaveProblems* instance();

    // Logs `detail`; tells the user once per kind and run.
    void report(Kind kind, const QString& detail);

    // Hands the user messages to `show`, on `context`'s thread and from the
    // event loop, the ones reported before this call included.
    void listen(QObject* context, std::function<void(const QString&)> show);

    // The message the user sees for a kind.
    static QString userMessage(Kind kind, const QString& detail);

signals:
    void tellUser(const QString& message);

private:
    SaveProblems() = default;

    QSet<int> m_told;
    QStringList m_waiting;
    QList<QPointer<QObject>> m_listeners;
};

} // namespace hark
