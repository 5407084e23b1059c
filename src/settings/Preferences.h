#pragma once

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
