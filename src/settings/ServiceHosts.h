#pragma once

#include <QString>

// The service's hosts, in one place. For the demo and the tests the
// environment can point them at the local reference service:
//   HARK_API_HOST      host[:port] of every http:// API address
//   HARK_API_TLS_HOST  host[:port] of every https:// API address
//   HARK_EXTRA_CA      PEM file trusted in addition to the system's certificates
namespace hark::hosts {

inline const QString kDefaultApiHost = QStringLiteral("api.harkling.example");
inline const QString kWebSiteAddress = QStringLiteral("http://www.harkling.example");
inline const QString kSupportPath = QStringLiteral("/Support/question.aspx");

// host[:port] for plain and TLS API addresses.
QString apiHost();
QString apiTlsHost();

// "http://" + apiHost() and "https://" + apiTlsHost().
QString apiBase();
QString apiTlsBase();

// Path of the extra CA file, or empty.
QString extraCaPath();

} // namespace hark::hosts
