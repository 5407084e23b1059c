#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

namespace hark {

// The eight preference words, in the preference order.
struct PreferenceValues
{
    QString fontLevel;
    QString theme;
    QString textAlign;
    QString fontFamily;
    QString explainState;
    QString explainTipState;
    QString translationState;
    QString playRepeatTimes;

    // The keys and their defaults, in the preference order.
    static const QStringList& keys();
    static const QStringList& defaults();

    QStringList toList() const;
    static PreferenceValues fromList(const QStringList& values);

    // Reads the eight keys; each one that is missing or empty takes its
    // default, which is written back in the same pass.
    static PreferenceValues loadWithDefaults();
    // Reads the eight keys as stored (missing ones empty).
    static PreferenceValues loadStored();
    void save() const;

    bool operator==(const PreferenceValues& o) const { return toList() == o.toList(); }
};

// The one owner of the eight preference values while the program runs: the
// main window, the bridges and the preferences dialog read and write it
// here, so no copy can drift from the others. Every write reaches the
// settings file at once; a change is announced per key, then once for the
// whole write.
class Preferences : public QObject
{
    Q_OBJECT
public:
    // Reads the stored values, defaults written back for missing ones.
    explicit Preferences(QObject* parent = nullptr);

    const PreferenceValues& values() const { return m_values; }
    // The value of one of the eight keys; empty for any other key.
    QString value(const QString& key) const;

    // Stores the value of one of the eight keys; other keys are ignored.
    void setValue(const QString& key, const QString& value);
    // Stores all eight.
    void setValues(const PreferenceValues& values);

signals:
    void changed(const QString& key, const QString& value);
    // After a write that changed at least one value.
    void valuesChanged();

private:
    PreferenceValues m_values;
};

struct ProxyValues
{
    QString host;
    QString port;
    QString user;
    QString password;

    // No defaults: missing keys read empty and nothing is written back.
    static ProxyValues load();
    void save() const;
    bool allEmpty() const
    {
        return host.isEmpty() && port.isEmpty() && user.isEmpty() && password.isEmpty();
    }
};

struct WindowGeometry
{
    QRect rect;
    bool maximised = false;

    static WindowGeometry load();
};

} // namespace hark
