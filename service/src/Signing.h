#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Checks the signatures the desktop client puts on its requests:
//   Authorization: "KWR " + base64({"t":..,"token":..,"urlsign":..,"userid":..})
// where urlsign = base64(HMAC-SHA1(salt, path+query)) and t = base64 of the
// decimal text of (Unix time + 19820711). Plain C++ on OpenSSL, no Qt, so the
// check does not share code with the client it checks.
namespace hark::service {

inline constexpr const char* kSigningSalt = "%3Rqelx8Nvd46p";
inline constexpr std::int64_t kStampOffset = 19820711;

std::string base64Encode(const std::string& bytes);
// Standard alphabet with "=" padding; nullopt on any other character or bad length.
std::optional<std::string> base64Decode(const std::string& text);

// Raw 20-byte HMAC-SHA1 digest, and the client's 28-character base64 form.
std::string hmacSha1(const std::string& key, const std::string& message);
std::string urlSign(const std::string& message);

// Compares secrets of equal length without an early exit, so the time taken
// does not tell how much of a guess was right.
bool constantTimeEquals(const std::string& a, const std::string& b);

// Percent-decoding that leaves "+" alone (base64 text travels in queries).
std::string percentDecode(const std::string& text);

struct Token
{
    std::string stamp; // base64 text as sent
    std::string token;
    std::string urlsign;
    std::string userid;
};

// Parses the token JSON in the client's exact layout (member order fixed,
// no white space).
std::optional<Token> parseTokenJson(const std::string& json);
// Parses "KWR " + base64(token JSON).
std::optional<Token> parseAuthorization(const std::string& value);

// Unix seconds the stamp stands for, or nullopt when it is not base64 of digits.
std::optional<std::int64_t> stampTime(const std::string& stamp);
std::string makeStamp(std::int64_t unixSeconds);

// Builds an Authorization value as the client does (for tests and tools).
std::string makeAuthorization(const std::string& message, std::int64_t unixSeconds,
                              const std::string& token = {}, const std::string& userid = {});

struct Verdict
{
    bool ok = false;
    std::string reason; // why it failed, for the 401 body and the request log
};

// Checks the Authorization header of a request. hostHeader is the request's Host
// header: the client signs its URL with only scheme://host removed, so a port
// stays in front of the path (":8080/api/..."). rawTarget is the path+query as
// it came on the wire; its percent-decoded form is accepted too, since the
// client signs the decoded text of the URL.
Verdict verifyAuthorization(const std::string& authorization, const std::string& hostHeader,
                            const std::string& rawTarget, std::int64_t now,
                            std::int64_t windowSeconds);

// Checks a signed media address: rawTarget is
// "/api/v3/media/mp3/<id>?agent=<agent>&token=KWR <base64>" (percent-encoded as
// it came); the signature covers the part before "&token=".
Verdict verifyMediaToken(const std::string& rawTarget, std::int64_t now,
                         std::int64_t windowSeconds);

} // namespace hark::service
