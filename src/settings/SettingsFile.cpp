#include "SettingsFile.h"

#include "base/SaveProblems.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace hark {

namespace {

// The value text of a top-level key as it stands in the file.
QString lineValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool general = true; // keys before any section belong to [General]
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            general = line.compare(QLatin1String("[General]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (general && eq > 0 && !line.startsWith(QLatin1Char(';')) &&
            line.leftRef(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

QString statusText(QSettings::Status status)
{
    return status == QSettings::FormatError ? QStringLiteral("not a settings file")
                                            : QStringLiteral("no access");
}

} // namespace

SettingsFile::SettingsFile(const QString& path) : QSettings(path, QSettings::IniFormat)
{
    // Without a codec Qt reads the file as Latin-1 and writes \x escapes.
    setIniCodec("UTF-8");
    m_openStatus = status();
    if (m_openStatus != QSettings::NoError)
        qWarning().noquote() << "settings: cannot read" << path
                             << "(" + statusText(m_openStatus) + ")";
}

SettingsFile::~SettingsFile()
{
    if (!m_changed)
        return;
    if (!readable()) {
        SaveProblems::instance()->report(
            SaveProblems::Kind::Settings,
            QStringLiteral("%1 cannot be read (%2); it is left as it is.")
                .arg(fileName(), statusText(m_openStatus)));
        return;
    }
    // Saving rewrites the whole file: a hand-written value that QSettings
    // split at its commas would come back re-spaced, so it goes back as the
    // text it was.
    for (const QString& key : childKeys()) {
        if (value(key).userType() == QMetaType::QStringList)
            QSettings::setValue(key, text(key));
    }
    sync();
    if (status() != QSettings::NoError)
        SaveProblems::instance()->report(
            SaveProblems::Kind::Settings,
            QStringLiteral("%1 cannot be written (%2).").arg(fileName(), statusText(status())));
}

void SettingsFile::setValue(const QString& key, const QVariant& value)
{
    m_changed = true;
    // Writing over a file we could not read would drop everything in it.
    if (readable())
        QSettings::setValue(key, value);
}

QString SettingsFile::text(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.userType() != QMetaType::QStringList)
        return stored.toString();
    // QSettings split the user's line at its commas; the line is the text.
    return lineValue(fileName(), key);
}

} // namespace hark
