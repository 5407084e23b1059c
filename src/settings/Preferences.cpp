/*
 * Stores eight display preferences as text under fixed keys, plus proxy values and the main window
 * geometry, each through a settings object opened for one use. PreferenceValues converts between
 * its fields and an eight-item list whose order matches keys() and defaults(). Preferences holds a
 * loaded copy, writes every update back and signals each key whose text changed.
 */
#include "Preferences.h"

#include "DataFolder.h"
#include "SettingsKeys.h"

#include <QVariant>

namespace hark {

const QStringList& PreferenceValues::keys()
{
    // The order here must match defaults(), toList() and fromList(), which all index the same
    // eight positions.
    static const QStringList k{keys::FontLevel,        keys::Theme,          keys::TextAlign,
                               keys::FontFamily,       keys::ExplainState,   keys::ExplainTipState,
                               keys::TranslationState, keys::PlayRepeatTimes};
    return k;
}

const QStringList& PreferenceValues::defaults()
{
    static const QStringList d{QStringLiteral("Medium"),  QStringLiteral("Normal"),
                               QStringLiteral("justify"), QStringLiteral("Arial"),
                               QStringLiteral("close"),   QStringLiteral("highlight"),
                               QStringLiteral("on"),      QStringLiteral("3")};
    return d;
}

QStringList PreferenceValues::toList() const
{
    return {fontLevel,    theme,           textAlign,        fontFamily,
            explainState, explainTipState, translationState, playRepeatTimes};
}

PreferenceValues PreferenceValues::fromList(const QStringList& v)
{
    PreferenceValues p;
    // Any other length yields a default-constructed object rather than a partial fill.
    if (v.size() != 8)
        return p;
    p.fontLevel = v[0];
    p.theme = v[1];
    p.textAlign = v[2];
    p.fontFamily = v[3];
    p.explainState = v[4];
    p.explainTipState = v[5];
    p.translationState = v[6];
    p.playRepeatTimes = v[7];
    return p;
}

PreferenceValues PreferenceValues::loadWithDefaults()
{
    // The settings object is dropped at return, which writes out any defaults added below.
    auto settings = openSettings();
    QStringList values;
    for (int i = 0; i < keys().size(); ++i) {
        QString value = settings->text(keys()[i]);
        // An empty stored text counts as missing: the default is used and also written back to the
        // file.
        if (value.isEmpty()) {
            value = defaults()[i];
            settings->setValue(keys()[i], value);
        }
        values << value;
    }
    return fromList(values);
}

PreferenceValues PreferenceValues::loadStored()
{
    // Unlike loadWithDefaults, empty values stay empty and nothing is written.
    auto settings = openSettings();
    QStringList values;
    for (const QString& key : keys())
        values << settings->text(key);
    return fromList(values);
}

void PreferenceValues::save() const
{
    auto settings = openSettings();
    const QStringList values = toList();
    for (int i = 0; i < keys().size(); ++i)
        settings->setValue(keys()[i], values[i]);
}

Preferences::Preferences(QObject* parent)
    : QObject(parent), m_values(PreferenceValues::loadWithDefaults())
{
}

QString Preferences::value(const QString& key) const
{
    const int index = PreferenceValues::keys().indexOf(key);
    // An unknown key reads as an empty string.
    return index < 0 ? QString() : m_values.toList().at(index);
}

void Preferences::setValue(const QString& key, const QString& value)
{
    const int index = PreferenceValues::keys().indexOf(key);
    // Unknown keys are ignored: nothing is saved or signalled.
    if (index < 0)
        return;
    QStringList words = m_values.toList();
    words[index] = value;
    setValues(PreferenceValues::fromList(words));
}

void Preferences::setValues(const PreferenceValues& values)
{
    const QStringList before = m_values.toList();
    const QStringList after = values.toList();
    m_values = values;
    // Stored even when nothing changed: a value edited in the file meanwhile
    // is put back to what the program shows.
    m_values.save();
    bool anyChanged = false;
    // Example: if only the theme goes from Normal to Dark, one changed(Theme, "Dark") is emitted,
    // then valuesChanged once.
    for (int i = 0; i < after.size(); ++i) {
        if (before.at(i) != after.at(i)) {
            anyChanged = true;
            emit changed(PreferenceValues::keys().at(i), after.at(i));
        }
    }
    if (anyChanged)
        emit valuesChanged();
}

ProxyValues ProxyValues::load()
{
    auto settings = openSettings();
    return {settings->text(keys::ProxyHost), settings->text(keys::ProxyPort),
            settings->text(keys::ProxyUser), settings->text(keys::ProxyPassword)};
}

void ProxyValues::save() const
{
    auto settings = openSettings();
    settings->setValue(keys::ProxyHost, host);
    settings->setValue(keys::ProxyPort, port);
    settings->setValue(keys::ProxyUser, user);
    settings->setValue(keys::ProxyPassword, password);
}

WindowGeometry WindowGeometry::load()
{
    auto settings = openSettings();
    WindowGeometry g;
    const QVariant rect = settings->value(keys::MainWindowRect);
    // A stored rect that is missing, not convertible or invalid, such as one of zero width, gives
    // the default rect.
    g.rect = rect.canConvert<QRect>() && rect.toRect().isValid() ? rect.toRect()
                                                                 : keys::DefaultMainWindowRect;
    // Only a stored "true" maximises: QVariant would read any other non-empty
    // text ("maybe") as true, and a malformed value falls back to the default.
    g.maximised = settings->value(keys::MainWindowIsMax)
                      .toString()
                      .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return g;
}

} // namespace hark
