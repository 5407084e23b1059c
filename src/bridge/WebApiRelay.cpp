// Bridge: relaying page state between the data page, the main page and the
// paragraph page, and pushing the preferences.
#include "WebApi.h"

#include "BridgeHost.h"
#include "DataPageGate.h"
#include "ScriptCall.h"

#include <QDebug>

namespace {

// An invalid result, such as a failed script call, gives a null string rather than "".
QString readString(const QVariant& result)
{
    return result.isValid() ? result.toString() : QString();
}

QString withoutQuotes(QString text)
{
    // Removes every double quote, not only the enclosing ones: "\"3\"5\"" becomes 35.
    return text.remove(QLatin1Char('"'));
}

} // namespace

void WebApi::pushSettings(const hark::PreferenceValues& v)
{
    // The page takes them in its own order; PlayRepeatTimes stays native.
    hark::script::call(mainFrame(),
                       QStringLiteral("setSet('%1', '%2', '%3', '%4', '%5', '%6', '%7');"),
                       {v.fontLevel, v.theme, v.translationState, v.explainState, v.explainTipState,
                        v.fontFamily, v.textAlign});
    // Only explainTipState goes to the paragraph page.
    hark::script::call(paragraphFrame(),
                       QStringLiteral("paragraph.saveState('explainTipState', '%1');"),
                       {v.explainTipState});
}

void WebApi::pageLoaded(const QString& frame)
{
    qDebug() << "page announced:" << frame;
    // Without a gate the announcement is answered at once. Otherwise it waits for the gate, and
    // the QPointer drops the answer if this WebApi is gone by then.
    DataPageGate* gate = DataPageGate::current();
    if (!gate) {
        answerAnnouncement(frame);
        return;
    }
    const QPointer<WebApi> self(this);
    gate->whenOpen([self, frame] {
        if (self)
            self->answerAnnouncement(frame);
    });
}

void WebApi::answerAnnouncement(const QString& frame)
{
    using hark::script::call;
    // "index" and "paragraph" get their own short answers; any other name is taken as the main
    // page.
    if (frame == QLatin1String("index")) {
        const QString state =
            readString(call(dataFrame(), QStringLiteral("getData('downloadState');")));
        call(mainFrame(), QStringLiteral("setData('downloadState', '%1');"), {state});
        return;
    }
    if (frame == QLatin1String("paragraph")) {
        call(paragraphFrame(), QStringLiteral("paragraph.setLang('%1');"), {QStringLiteral("fr")});
        return;
    }

    // The main page announced itself.
    pushSettings(preferenceValues());
    call(dataFrame(), QStringLiteral("ListenDb.getDownloadData();"));

    // A stored "\"35\"" gives 35. Text that does not parse, such as an empty value, gives 0, and
    // the page is sent that.
    const QString volumeText =
        withoutQuotes(readString(call(dataFrame(), QStringLiteral("getData('volume');"))));
    bool ok = false;
    const int volume = volumeText.toInt(&ok, 10);
    m_volume = ok ? volume : 0;
    call(mainFrame(), QStringLiteral("setData('volume', '%1');"), {QString::number(m_volume)});

    m_userInfo = readString(call(dataFrame(), QStringLiteral("getData('userInfo');")));
    call(mainFrame(), QStringLiteral("setData('userInfo', '%1');"), {m_userInfo});

    m_repeatState =
        withoutQuotes(readString(call(dataFrame(), QStringLiteral("getData('repeatState');"))));
    call(mainFrame(), QStringLiteral("setData('repeatState', '%1');"), {m_repeatState});

    // Ready is set only after settings, volume, user info and repeat state have gone to the main
    // page, and before the article data is requested.
    setMainPageReady(true);
    call(dataFrame(), QStringLiteral("ListenDb.getArticleData();"));
}

void WebApi::saveData(const QString& key, const QString& value)
{
    // Only the hasTranslation key touches the host, and only the exact text "true" enables the
    // control.
    if (key == QLatin1String("hasTranslation") && m_host)
        m_host->setTranslationControlEnabled(value == QLatin1String("true"));
    hark::script::call(dataFrame(), QStringLiteral("setData('%1', '%2');"), {key, value});
    hark::script::call(paragraphFrame(), QStringLiteral("paragraph.saveState('%1', '%2');"),
                       {key, value});
}
