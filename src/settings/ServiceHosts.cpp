/*
 * Reads the service's hosts from the environment on every call and falls back to the built-in
 * host; the two base addresses put a scheme in front.
 */
#include "ServiceHosts.h"

#include <QtGlobal>

namespace hark::hosts {

static QString fromEnv(const char* name, const QString& fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

QString apiHost()
{
    return fromEnv("HARK_API_HOST", kDefaultApiHost);
}

QString apiTlsHost()
{
    return fromEnv("HARK_API_TLS_HOST", kDefaultApiHost);
}

QString apiBase()
{
    return QStringLiteral("http://") + apiHost();
}

QString apiTlsBase()
{
    return QStringLiteral("https://") + apiTlsHost();
}

QString extraCaPath()
{
    return qEnvironmentVariable("HARK_EXTRA_CA");
}

} // namespace hark::hosts
