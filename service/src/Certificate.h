#pragma once

#include <string>

namespace hark::service {

// Makes sure <dir>/cert.pem and <dir>/key.pem exist: a self-signed certificate
// for 127.0.0.1 and localhost (subjectAltName), made with the openssl command
// on first use. Two services starting at once do not trample each other: the
// pair is written to a private folder and renamed into place.
bool ensureCertificate(const std::string& dir, std::string* error);

inline std::string certificatePath(const std::string& dir)
{
    return dir + "/cert.pem";
}
inline std::string keyPath(const std::string& dir)
{
    return dir + "/key.pem";
}

} // namespace hark::service
