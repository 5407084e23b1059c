#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

namespace hark {

// One use of the settings file, read and written as UTF-8. A file that
// cannot be read is never written over, so what the user had stays; a
// write that does not reach the disk is reported when the object is dropped
// (the log, and once to the user through SaveProblems).
class SettingsFile : public QSettings
{
public:
    explicit SettingsFile(const QString& path);
    ~SettingsFile() override;

    // Hides QSettings::setValue, to know that something is to be saved.
    void setValue(const QString& key, const QVariant& value);

    // The text of a top-level key as the user wrote it: an unquoted value
    // with a comma ("Microsoft Yahei, Arial") is one text, not a list.
    QString text(const QString& key) const;

    // False when the file is there but could not be read or parsed.
    bool readable() const { return m_openStatus == QSettings::NoError; }

private:
    QSettings::Status m_openStatus = QSettings::NoError;
    bool m_changed = false;
};

} // namespace hark
