#include "Faults.h"

#include "Json.h"
#include "Signing.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace hark::service {

namespace {

const char kHopParam[] = "__hop";
std::atomic<bool> delaysInterrupted{false};

std::optional<long long> number(const Params& params, const std::string& key)
{
    const auto it = params.find(key);
    if (it == params.end())
        return std::nullopt;
    try {
        size_t used = 0;
        const long long v = std::stoll(it->second, &used);
        if (used != it->second.size())
            return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

std::string text(const Params& params, const std::string& key)
{
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

bool matches(const std::string& pattern, const std::string& path)
{
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

// The request target with the hop counter set to `hop` (or removed when < 0).
std::string targetWithHop(const httplib::Request& req, int hop)
{
    std::string query;
    for (const auto& [key, value] : req.params) {
        if (key == kHopParam)
            continue;
        query +=
            (query.empty() ? "" : "&") + key + "=" + httplib::detail::encode_query_param(value);
    }
    if (hop >= 0)
        query += (query.empty() ? "" : "&") + std::string(kHopParam) + "=" + std::to_string(hop);
    return req.path + (query.empty() ? "" : "?" + query);
}

} // namespace

std::string kindName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Delay:
        return "delay";
    case FaultKind::Drop:
        return "drop";
    case FaultKind::Status:
        return "status";
    case FaultKind::ContentType:
        return "content-type";
    case FaultKind::NoLength:
        return "no-length";
    case FaultKind::RedirectChain:
        return "redirect-chain";
    }
    return "?";
}

std::optional<Fault> parseFault(const Params& params, std::string* error)
{
    auto fail = [error](const std::string& why) -> std::optional<Fault> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    Fault f;
    f.path = text(params, "path");
    if (f.path.empty() || f.path[0] != '/')
        return fail("path must start with \"/\"");
    const std::string kind = text(params, "kind");
    static const std::map<std::string, FaultKind> kinds = {
        {"delay", FaultKind::Delay},        {"drop", FaultKind::Drop},
        {"status", FaultKind::Status},      {"content-type", FaultKind::ContentType},
        {"no-length", FaultKind::NoLength}, {"redirect-chain", FaultKind::RedirectChain}};
    const auto k = kinds.find(kind);
    if (k == kinds.end())
        return fail("unknown kind \"" + kind +
                    "\" (delay, drop, status, content-type, no-length, redirect-chain)");
    f.kind = k->second;
    if (const auto v = number(params, "ms"))
        f.ms = static_cast<int>(std::clamp<long long>(*v, 0, 600000));
    else if (f.kind == FaultKind::Delay)
        return fail("delay needs ms=<milliseconds>");
    if (const auto v = number(params, "code"))
        f.code = static_cast<int>(*v);
    if (f.code < 100 || f.code > 599)
        return fail("code must be an HTTP status");
    if (params.count("type"))
        f.type = text(params, "type");
    if (params.count("location"))
        f.location = text(params, "location");
    if (const auto v = number(params, "after"))
        f.after = std::max<long long>(0, *v);
    if (const auto v = number(params, "hops"))
        f.hops = static_cast<int>(std::clamp<long long>(*v, 1, 50));
    if (const auto v = number(params, "times"))
        f.times = static_cast<int>(*v);
    if (params.count("times") && f.times < 1)
        return fail("times must be at least 1");
    return f;
}

Params parseQuery(const std::string& query)
{
    Params out;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string part = query.substr(start, end - start);
        if (!part.empty()) {
            const auto eq = part.find('=');
            if (eq == std::string::npos)
                out.emplace(percentDecode(part), "");
            else
                out.emplace(percentDecode(part.substr(0, eq)), percentDecode(part.substr(eq + 1)));
        }
        start = end + 1;
    }
    return out;
}

std::string faultJson(const Fault& f)
{
    JsonObjectWriter w;
    w.add("path", f.path);
    w.add("kind", kindName(f.kind));
    w.add("ms", f.ms);
    w.add("code", f.code);
    w.add("type", f.type);
    w.add("after", f.after);
    w.add("hops", f.hops);
    w.add("times", f.times);
    return w.str();
}

void FaultTable::set(const Fault& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // One fault per path pattern: a new one replaces the old.
    faults_.erase(std::remove_if(faults_.begin(), faults_.end(),
                                 [&](const Fault& f) { return f.path == fault.path; }),
                  faults_.end());
    faults_.push_back(fault);
}

void FaultTable::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::optional<Fault> FaultTable::take(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!matches(it->path, path))
            continue;
        Fault hit = *it;
        if (it->times > 0 && --it->times == 0)
            faults_.erase(it);
        return hit;
    }
    return std::nullopt;
}

std::vector<Fault> FaultTable::list() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

void interruptDelays()
{
    delaysInterrupted = true;
}

bool applyFaultBefore(const Fault& fault, const httplib::Request& req, httplib::Response& res,
                      const std::string& scheme)
{
    switch (fault.kind) {
    case FaultKind::Delay: {
        // In slices, so a stopping service does not wait for a long delay.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fault.ms);
        while (!delaysInterrupted && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
    }
    case FaultKind::Status:
        res.status = fault.code;
        if (!fault.location.empty())
            res.set_header("Location", fault.location);
        res.set_content("{\"error\":\"injected status " + std::to_string(fault.code) + "\"}",
                        "application/json; charset=utf-8");
        return true;
    case FaultKind::RedirectChain: {
        // Each hop carries its number in the query; the last one reaches the handler.
        int hop = 0;
        if (req.has_param(kHopParam)) {
            try {
                hop = std::stoi(req.get_param_value(kHopParam));
            } catch (...) {
                hop = 0;
            }
        }
        if (hop >= fault.hops)
            return false;
        const std::string host = req.get_header_value("Host");
        res.set_redirect(scheme + "://" + host + targetWithHop(req, hop + 1), 302);
        return true;
    }
    default:
        return false;
    }
}

void applyFaultAfter(const Fault& fault, httplib::Response& res)
{
    switch (fault.kind) {
    case FaultKind::ContentType:
        res.set_header("Content-Type", fault.type);
        // set_header adds; keep only the injected one.
        for (auto it = res.headers.begin(); it != res.headers.end();) {
            if (it->first == "Content-Type" && it->second != fault.type)
                it = res.headers.erase(it);
            else
                ++it;
        }
        break;
    case FaultKind::NoLength: {
        if (res.content_provider_)
            break; // streamed answers keep their own framing
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        const int pauseMs = fault.ms;
        res.set_chunked_content_provider(
            type, [body, pauseMs](size_t offset, httplib::DataSink& sink) {
                // An optional pause between chunks lets a client see the body
                // arrive in several parts.
                if (offset > 0 && pauseMs > 0 && !delaysInterrupted)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                if (offset < body->size()) {
                    const size_t n = std::min<size_t>(16384, body->size() - offset);
                    sink.write(body->data() + offset, n);
                } else {
                    sink.done();
                }
                return true;
            });
        break;
    }
    case FaultKind::Drop: {
        if (res.content_provider_) {
            // Streamed body: pass the first bytes through, then fail the write.
            const size_t total = res.content_length_;
            const size_t limit = fault.after >= 0 ? static_cast<size_t>(fault.after) : total / 2;
            auto inner = res.content_provider_;
            res.content_provider_ = [inner, limit](size_t offset, size_t length,
                                                   httplib::DataSink& sink) {
                if (offset >= limit)
                    return false;
                return inner(offset, std::min(length, limit - offset), sink);
            };
            break;
        }
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const size_t limit = fault.after >= 0
                                 ? std::min(static_cast<size_t>(fault.after), body->size())
                                 : body->size() / 2;
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        // Announce the whole length, send part of it, then give up: the
        // server closes the connection mid-body.
        res.set_content_provider(
            body->size(), type,
            [body, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                if (offset >= limit)
                    return false;
                sink.write(body->data() + offset, std::min(length, limit - offset));
                return true;
            });
        break;
    }
    default:
        break;
    }
}

} // namespace hark::service
