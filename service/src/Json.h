#pragma once

#include <string>

// Small JSON text helpers for the service's own answers (control endpoints,
// errors, the request log); the catalogue is built with QtCore's JSON classes.
namespace hark::service {

std::string jsonString(const std::string& value);

class JsonObjectWriter
{
public:
    void add(const std::string& key, const std::string& value);
    void add(const std::string& key, const char* value) { add(key, std::string(value)); }
    void add(const std::string& key, long long value);
    void add(const std::string& key, int value) { add(key, static_cast<long long>(value)); }
    void add(const std::string& key, bool value);
    // Adds an already formatted JSON value (object, array).
    void addRaw(const std::string& key, const std::string& json);
    std::string str() const { return "{" + body_ + "}"; }

private:
    void key(const std::string& k);
    std::string body_;
};

} // namespace hark::service
