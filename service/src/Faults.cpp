/*
 * Injects test faults into service answers. parseFault turns query parameters into a Fault.
 * FaultTable keeps one fault per path pattern behind a mutex and hands out the first match per
 * request, counting down its uses. applyFaultBefore can delay a request, answer with a status or
 * redirect before the handler runs, while applyFaultAfter rewrites the finished response to change
 * its type, framing or encoding, or to cut it short. Delays go through pause, which
 * interruptDelays can end early for shutdown.
 */
#include "Faults.h"

#include "Json.h"
#include "Signing.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace hark::service {

namespace {

// Query parameter that counts redirect hops; targetWithHop strips any old value before adding the
// new one.
const char kHopParam[] = "__hop";
// Shared by every pause and every chunk delay. Nothing in this file clears it once set, so all
// later delays end at once.
std::atomic<bool> delaysInterrupted{false};

// Accepts only a value stoll consumes completely: "12" gives 12, while "12ms" or "" give nothing,
// and an out-of-range number throws and also gives nothing.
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

// A missing key reads as the empty string.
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
    // Values are re-encoded because req.params holds them decoded; keys go in as they stand, in
    // the params' key order.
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

// Waits `ms` in slices, so a stopping service does not wait for a long fault.
void pause(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Checks the flag every 10 ms, so interruptDelays ends even a 600000 ms pause within one
    // slice.
    while (!delaysInterrupted && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The whole answer body, also when the handler streams it.
std::shared_ptr<std::string> takeBody(httplib::Response& res)
{
    auto body = std::make_shared<std::string>();
    // A plain body is simply moved out and cleared.
    if (!res.content_provider_) {
        *body = std::move(res.body);
        res.body.clear();
        return body;
    }
    httplib::DataSink sink;
    sink.write = [&body](const char* data, size_t n) {
        body->append(data, n);
        return true;
    };
    sink.done = [] {};
    sink.is_writable = [] { return true; };
    // Drives the provider from the current offset until the announced length is reached. It stops
    // when the provider reports failure or writes nothing, so a provider that never advances
    // cannot spin forever.
    while (body->size() < res.content_length_) {
        const size_t before = body->size();
        if (!res.content_provider_(body->size(), res.content_length_ - body->size(), sink) ||
            body->size() == before)
            break;
    }
    // Clearing the provider leaves res free for the caller to set a new body.
    res.content_provider_ = nullptr;
    res.content_length_ = 0;
    return body;
}

// gzip (windowBits 31) or the zlib stream that HTTP calls deflate (15).
std::string compress(const std::string& in, bool gzip)
{
    z_stream z{};
    // Z_BEST_SPEED keeps the cost low; if initialisation fails, the result is empty.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound is the worst-case size, so one Z_FINISH call fits the whole input; total_out
    // then trims the string.
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Announces `announced` bytes and sends body[0, limit), pausing `stallMs`
// before it gives up on the rest (the connection closes).
void sendCut(httplib::Response& res, std::shared_ptr<std::string> body, size_t announced,
             size_t limit, int stallMs)
{
    const std::string type = res.get_header_value("Content-Type");
    // set_content_provider sets Content-Type again, so the old header is removed first to avoid
    // two.
    res.headers.erase("Content-Type");
    limit = std::min(limit, body->size());
    // Example: a 1000-byte body with limit 500 announces 1000 and sends 500 bytes. The provider
    // then waits stallMs and returns false, which ends the connection short of the announced
    // length.
    res.set_content_provider(
        announced, type,
        [body, limit, stallMs](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset >= limit) {
                if (stallMs > 0)
                    pause(stallMs);
                return false;
            }
            sink.write(body->data() + offset, std::min(length, limit - offset));
            return true;
        });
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
    case FaultKind::Encoded:
        return "encoded";
    case FaultKind::Partial:
        return "partial";
    case FaultKind::Stall:
        return "stall";
    }
    // Reached only for a value outside the listed enumerators.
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
    // The path is a pattern for matches, so it may end in *.
    if (f.path.empty() || f.path[0] != '/')
        return fail("path must start with \"/\"");
    const std::string kind = text(params, "kind");
    static const std::map<std::string, FaultKind> kinds = {
        {"delay", FaultKind::Delay},        {"drop", FaultKind::Drop},
        {"status", FaultKind::Status},      {"content-type", FaultKind::ContentType},
        {"no-length", FaultKind::NoLength}, {"redirect-chain", FaultKind::RedirectChain},
        {"encoded", FaultKind::Encoded},    {"partial", FaultKind::Partial},
        {"stall", FaultKind::Stall}};
    const auto k = kinds.find(kind);
    if (k == kinds.end())
        return fail("unknown kind \"" + kind +
                    "\" (delay, drop, status, content-type, no-length, redirect-chain, "
                    "encoded, partial, stall)");
    f.kind = k->second;
    // ms is clamped to 0 through 600000, so 900000 becomes 600000; only delay and stall require
    // it.
    if (const auto v = number(params, "ms"))
        f.ms = static_cast<int>(std::clamp<long long>(*v, 0, 600000));
    else if (f.kind == FaultKind::Delay || f.kind == FaultKind::Stall)
        return fail(kindName(f.kind) + " needs ms=<milliseconds>");
    if (const auto v = number(params, "code"))
        f.code = static_cast<int>(*v);
    // This range check applies to the default value too when code is absent.
    if (f.code < 100 || f.code > 599)
        return fail("code must be an HTTP status");
    if (params.count("type"))
        f.type = text(params, "type");
    if (params.count("location"))
        f.location = text(params, "location");
    if (params.count("encoding"))
        f.encoding = text(params, "encoding");
    // As with code, this check also applies when encoding is absent.
    if (f.encoding != "gzip" && f.encoding != "deflate")
        return fail("encoding must be gzip or deflate");
    // A negative after given here becomes 0.
    if (const auto v = number(params, "after"))
        f.after = std::max<long long>(0, *v);
    // hops is clamped to 1 through 50.
    if (const auto v = number(params, "hops"))
        f.hops = static_cast<int>(std::clamp<long long>(*v, 1, 50));
    if (const auto v = number(params, "times"))
        f.times = static_cast<int>(*v);
    // Checked only when times is present.
    if (params.count("times") && f.times < 1)
        return fail("times must be at least 1");
    return f;
}

Params parseQuery(const std::string& query)
{
    Params out;
    size_t start = 0;
    // The <= lets the piece after the final & be read. Empty pieces, as in a=1&&b=2 or a trailing
    // &, are skipped.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string part = query.substr(start, end - start);
        if (!part.empty()) {
            const auto eq = part.find('=');
            // A bare key such as verbose gets an empty value.
            if (eq == std::string::npos)
                out.emplace(percentDecode(part), "");
            else
                out.emplace(percentDecode(part.substr(0, eq)), percentDecode(part.substr(eq + 1)));
        }
        start = end + 1;
    }
    return out;
}

// Lists every field of the fault except location.
std::string faultJson(const Fault& f)
{
    JsonObjectWriter w;
    w.add("path", f.path);
    w.add("kind", kindName(f.kind));
    w.add("ms", f.ms);
    w.add("code", f.code);
    w.add("type", f.type);
    w.add("encoding", f.encoding);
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
    // New faults go last, so take prefers older patterns that also match the path.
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
    // Faults are tried in insertion order, and the first matching pattern wins.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!matches(it->path, path))
            continue;
        Fault hit = *it;
        // Example with times 2: the first take returns a copy showing 2 and leaves 1; the second
        // returns 1 and removes the entry. A fault whose times is 0 or less is never used up.
        if (it->times > 0 && --it->times == 0)
            faults_.erase(it);
        return hit;
    }
    return std::nullopt;
}

std::vector<Fault> FaultTable::list() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock.
    return faults_;
}

void interruptDelays()
{
    delaysInterrupted = true;
}

// Returns true when res already holds the complete answer, an injected status or a redirect.
// Returns false after a delay, at the last hop, and for kinds handled after the handler.
bool applyFaultBefore(const Fault& fault, const httplib::Request& req, httplib::Response& res,
                      const std::string& scheme)
{
    switch (fault.kind) {
    case FaultKind::Delay:
        pause(fault.ms);
        return false;
    case FaultKind::Status:
        // A Location header is added only when one was given, so a 3xx status can point somewhere.
        res.status = fault.code;
        if (!fault.location.empty())
            res.set_header("Location", fault.location);
        // These answers carry no body by definition.
        if (fault.code == 204 || fault.code == 205 || fault.code == 304)
            return true;
        res.set_content("{\"error\":\"injected status " + std::to_string(fault.code) + "\"}",
                        "application/json; charset=utf-8");
        return true;
    case FaultKind::RedirectChain: {
        // Each hop carries its number in the query; the last one reaches the handler.
        int hop = 0;
        if (req.has_param(kHopParam)) {
            try {
                // A non-numeric counter restarts the chain at 0.
                hop = std::stoi(req.get_param_value(kHopParam));
            } catch (...) {
                hop = 0;
            }
        }
        // Example with hops 3: successive requests are sent to __hop=1, then 2, then 3, and the
        // request carrying __hop=3 falls through.
        if (hop >= fault.hops)
            return false;
        const std::string host = req.get_header_value("Host");
        // The address is rebuilt from the request's Host header and the given scheme, keeping the
        // other query parameters.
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
        // The body moves into shared storage owned by the provider, which outlives this call.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        const int pauseMs = fault.ms;
        // Sends the body in pieces of at most 16384 bytes, then signals done: a 40000-byte body
        // goes out as 16384, 16384 and 7232 bytes. The pause here is not sliced, so an interrupt
        // only skips pauses not yet begun.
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
            // Without after, half the announced length passes. The wrapper never asks the inner
            // provider for more than the remaining allowance.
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
        // after is capped at the body size; without it, a 1000-byte body sends 500 bytes before
        // closing.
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
    case FaultKind::Encoded: {
        // Compressed although the client may have asked for the plain bytes,
        // with the compressed length announced.
        auto body = takeBody(res);
        auto packed = std::make_shared<std::string>(compress(*body, fault.encoding == "gzip"));
        // With after, only that many compressed bytes are sent, cutting the stream partway.
        const size_t limit = fault.after >= 0 ? static_cast<size_t>(fault.after) : packed->size();
        res.set_header("Content-Encoding", fault.encoding);
        sendCut(res, packed, packed->size(), limit, 0);
        break;
    }
    case FaultKind::Partial: {
        // Error and redirect answers are left whole.
        if (res.status >= 300)
            break;
        // The first piece of the body, labelled as such: what a server that
        // mistook the request for a range request would send.
        auto body = takeBody(res);
        const size_t total = body->size();
        // Example: a 1000-byte body without after is cut to 500 bytes and labelled bytes
        // 0-499/1000.
        const size_t limit =
            std::min(fault.after >= 0 ? static_cast<size_t>(fault.after) : total / 2, total);
        body->resize(limit);
        res.status = 206;
        res.set_header("Content-Range", "bytes 0-" + std::to_string(limit ? limit - 1 : 0) + "/" +
                                            std::to_string(total));
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        // set_content sets the body and Content-Type together, which is why the old header was
        // erased just above.
        res.set_content(*body, type.c_str());
        break;
    }
    case FaultKind::Stall: {
        auto body = takeBody(res);
        // Like a dropped plain body, except the connection closes only after waiting fault.ms once
        // the cut point is reached.
        const size_t limit = fault.after >= 0 ? static_cast<size_t>(fault.after) : body->size() / 2;
        sendCut(res, body, body->size(), limit, fault.ms);
        break;
    }
    default:
        break;
    }
}

} // namespace hark::service
