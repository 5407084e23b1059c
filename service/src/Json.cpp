/*
 * Builds JSON text by hand: jsonString quotes and escapes one string, and JsonObjectWriter appends
 * key/value pairs that str wraps in braces, with a comma before every pair but the first.
 */
#include "Json.h"

#include <cstdio>

namespace hark::service {

std::string jsonString(const std::string& value)
{
    std::string out = "\"";
    for (const char c : value) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

void JsonObjectWriter::key(const std::string& k)
{
    // An empty body means no pair has been written yet, so no comma goes first.
    if (!body_.empty())
        body_ += ",";
    body_ += jsonString(k) + ":";
}

void JsonObjectWriter::add(const std::string& k, const std::string& value)
{
    key(k);
    body_ += jsonString(value);
}

void JsonObjectWriter::add(const std::string& k, long long value)
{
    key(k);
    body_ += std::to_string(value);
}

void JsonObjectWriter::add(const std::string& k, bool value)
{
    key(k);
    body_ += value ? "true" : "false";
}

void JsonObjectWriter::addRaw(const std::string& k, const std::string& json)
{
    // The text is inserted as given, so it must already be valid JSON.
    key(k);
    body_ += json;
}

} // namespace hark::service
