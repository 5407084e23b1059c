/*
 * Implements the signature checks declared alongside. Base64 and percent decoding turn the wire
 * text into the token JSON, and parseAuthorization extracts its four fields. The two verify
 * functions then recompute the HMAC-SHA1 urlsign over the request target and check the time stamp
 * against a window. makeStamp and makeAuthorization run the same steps in reverse to build values
 * in the client's form. No mutable state is shared; the only statics are a compiled regex and
 * fixed strings, built once on first use.
 */
#include "Signing.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <regex>

namespace hark::service {

namespace {

// Index i holds the character for the 6-bit value i; alphabetIndex below is its inverse.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for '=' as well as any foreign character, so base64Decode must handle padding before
// calling this.
int alphabetIndex(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Accepts either case, so "%2b" and "%2B" both give '+'; -1 makes percentDecode keep the '%'
// literally.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ":8080" from "127.0.0.1:8080", "" from "localhost"; IPv6 literals in brackets too.
std::string portPart(const std::string& host)
{
    // The last colon marks the port; for "[::1]:8443" it is the one after the bracket, giving
    // ":8443".
    const auto colon = host.rfind(':');
    if (colon == std::string::npos)
        return {};
    // For a bare "[::1]" the closing bracket comes after the last colon, so those colons belong to
    // the address and there is no port.
    const auto bracket = host.rfind(']');
    if (bracket != std::string::npos && bracket > colon)
        return {};
    return host.substr(colon);
}

Verdict checkStamp(const Token& token, std::int64_t now, std::int64_t windowSeconds)
{
    const auto when = stampTime(token.stamp);
    if (!when)
        return {false, "time stamp is not base64 of a decimal number"};
    // Positive skew means a stamp in the future; the bounds are inclusive, so with a 600 s window
    // a skew of exactly 600 passes and 601 fails.
    const std::int64_t skew = *when - now;
    if (skew > windowSeconds || skew < -windowSeconds)
        return {false,
                "time stamp outside the accepted window (skew " + std::to_string(skew) + " s)"};
    return {true, {}};
}

} // namespace

bool constantTimeEquals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // Differences are OR-ed into one byte instead of returning at the first mismatch, so every
    // byte is visited.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string base64Encode(const std::string& bytes)
{
    std::string out;
    // Four characters per started group of three bytes, padding included: 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Only full three-byte groups; i + 2 < size stops before reading past the end, leaving 0, 1 or
    // 2 bytes for the tail below.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One leftover byte fills 8 of 12 bits, so two characters plus "==" encode it.
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        // Worked case: "Ma" leaves rest 2, v = 77<<16 | 97<<8, indexes 19, 22, 4, output "TWE=".
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(const std::string& text)
{
    // Only padded input is accepted: unpadded base64 or any length not a multiple of four fails;
    // empty text decodes to an empty string.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                // Padding only in the last group, only at its end.
                if (i + 4 != text.size() || k < 2)
                    return std::nullopt;
                v[k] = 0;
                ++padding;
            } else {
                // A data character after '=' in the same group, as in "TQ=A", is rejected.
                if (padding > 0)
                    return std::nullopt;
                v[k] = alphabetIndex(c);
                if (v[k] < 0)
                    return std::nullopt;
            }
        }
        // Padding positions count as zero bits; the padding count then decides how many of the
        // three bytes are real: two '=' keep one byte, one keeps two.
        const unsigned bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((bits >> 16) & 0xFF);
        if (padding < 2)
            out += static_cast<char>((bits >> 8) & 0xFF);
        if (padding < 1)
            out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

std::string hmacSha1(const std::string& key, const std::string& message)
{
    // EVP_MAX_MD_SIZE fits any digest; HMAC stores the real size in length, 20 for SHA-1, and only
    // that many bytes are returned.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string urlSign(const std::string& message)
{
    return base64Encode(hmacSha1(kSigningSalt, message));
}

std::string percentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two following characters; "%4" at the end or "%zz" is copied unchanged
        // instead of failing.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<Token> parseTokenJson(const std::string& json)
{
    // Static, so compiled once; with values matched as [^"]*, a field holding a quote or escape,
    // an extra member, another order or any space makes the whole token fail.
    static const std::regex layout(
        R"re(^\{"t":"([^"]*)","token":"([^"]*)","urlsign":"([^"]*)","userid":"([^"]*)"\}$)re");
    std::smatch m;
    if (!std::regex_match(json, m, layout))
        return std::nullopt;
    // Capture groups follow the JSON member order t, token, urlsign, userid, which is Token's
    // field order.
    return Token{m[1], m[2], m[3], m[4]};
}

std::optional<Token> parseAuthorization(const std::string& value)
{
    static const std::string prefix = "KWR ";
    // compare on a shorter value returns nonzero, so an empty value or "KWR" alone gives nullopt.
    if (value.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const auto json = base64Decode(value.substr(prefix.size()));
    if (!json)
        return std::nullopt;
    return parseTokenJson(*json);
}

std::optional<std::int64_t> stampTime(const std::string& stamp)
{
    const auto digits = base64Decode(stamp);
    // At most 18 characters keeps value * 10 within int64: 18 digits stay below 10^18.
    if (!digits || digits->empty() || digits->size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    size_t i = 0;
    bool negative = false;
    // A leading '-' is allowed because makeStamp's 32-bit stamp can be negative; "-" alone is
    // rejected.
    if ((*digits)[0] == '-') {
        negative = true;
        i = 1;
        if (digits->size() == 1)
            return std::nullopt;
    }
    for (; i < digits->size(); ++i) {
        const char c = (*digits)[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return (negative ? -value : value) - kStampOffset;
}

std::string makeStamp(std::int64_t unixSeconds)
{
    // The client computes this as a signed 32-bit number.
    const auto stamp = static_cast<std::int32_t>(unixSeconds + kStampOffset);
    // Example: Unix time 1000 plus the offset gives the text "19821711", which is then
    // base64-encoded; stampTime reverses both steps.
    return base64Encode(std::to_string(stamp));
}

std::string makeAuthorization(const std::string& message, std::int64_t unixSeconds,
                              const std::string& token, const std::string& userid)
{
    // Members are written in the exact order and spacing parseTokenJson requires; token and userid
    // go in unescaped.
    const std::string json = "{\"t\":\"" + makeStamp(unixSeconds) + "\",\"token\":\"" + token +
                             "\",\"urlsign\":\"" + urlSign(message) + "\",\"userid\":\"" + userid +
                             "\"}";
    return "KWR " + base64Encode(json);
}

Verdict verifyAuthorization(const std::string& authorization, const std::string& hostHeader,
                            const std::string& rawTarget, std::int64_t now,
                            std::int64_t windowSeconds)
{
    if (authorization.empty())
        return {false, "missing Authorization header"};
    const auto token = parseAuthorization(authorization);
    if (!token)
        return {false, "Authorization is not \"KWR \" + base64 of the token JSON"};
    const std::string prefix = portPart(hostHeader);
    const std::string raw = prefix + rawTarget;
    const std::string decoded = prefix + percentDecode(rawTarget);
    if (!constantTimeEquals(token->urlsign, urlSign(raw)) &&
        !constantTimeEquals(token->urlsign, urlSign(decoded)))
        return {false, "urlsign does not match HMAC-SHA1 of \"" + decoded + "\""};
    // The stamp is checked only after the signature matches, so a bad signature is reported ahead
    // of a stale time.
    return checkStamp(*token, now, windowSeconds);
}

Verdict verifyMediaToken(const std::string& rawTarget, std::int64_t now, std::int64_t windowSeconds)
{
    static const std::string marker = "&token=";
    // find takes the first "&token="; what precedes it is signed and what follows is the token, so
    // a later "&token=" stays inside the token text.
    const auto at = rawTarget.find(marker);
    if (at == std::string::npos)
        return {false, "missing token in the query"};
    // Unlike verifyAuthorization, no Host port is prefixed and only the decoded form is compared.
    const std::string signedPart = percentDecode(rawTarget.substr(0, at));
    const std::string tokenText = percentDecode(rawTarget.substr(at + marker.size()));
    // The agent is looked for anywhere in the decoded signed part, not at a fixed position.
    if (signedPart.find("?agent=") == std::string::npos)
        return {false, "missing agent in the query"};
    const auto token = parseAuthorization(tokenText);
    if (!token)
        return {false, "token is not \"KWR \" + base64 of the token JSON"};
    if (!constantTimeEquals(token->urlsign, urlSign(signedPart)))
        return {false, "urlsign does not match HMAC-SHA1 of \"" + signedPart + "\""};
    return checkStamp(*token, now, windowSeconds);
}

} // namespace hark::service
