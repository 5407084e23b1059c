#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Faults that tests switch on per path, to see how the client copes with a
// slow, broken or odd service.
namespace hark::service {

enum class FaultKind
{
    Delay,         // wait `ms` before answering
    Drop,          // send the headers and `after` bytes of the body, then close
    Status,        // answer with status `code` instead
    ContentType,   // answer with Content-Type `type` instead
    NoLength,      // send the body chunked, without Content-Length (`ms` between chunks)
    RedirectChain, // answer with `hops` redirects before the real answer
    Encoded,       // compress the body with `encoding` whatever the client asked; `after` cuts it
    Partial,       // answer 206 with the first `after` bytes and a Content-Range
    Stall          // send `after` bytes, then nothing for `ms`, then close
};

struct Fault
{
    std::string path; // exact path, or a prefix when it ends with "*"
    FaultKind kind = FaultKind::Delay;
    int ms = 0;
    int code = 500;
    std::string type = "text/plain";
    std::string location;          // Location header of an injected status answer (redirect tests)
    std::string encoding = "gzip"; // of an encoded answer: gzip or deflate
    long long after =
        -1; // bytes sent before a drop, stall or partial end; -1 = half (encoded: all)
    int hops = 3;
    int times = -1; // how many requests it still hits; -1 = all
};

using Params = std::multimap<std::string, std::string>;

// Builds a fault from "path=..&kind=..&ms=..": nullopt and a reason when invalid.
std::optional<Fault> parseFault(const Params& params, std::string* error);
// Splits "a=1&b=2" with percent-decoding (for the command-line form).
Params parseQuery(const std::string& query);
std::string kindName(FaultKind kind);
std::string faultJson(const Fault& fault);

class FaultTable
{
public:
    void set(const Fault& fault);
    void clear();
    // The fault that hits this request path now (counting down `times`).
    std::optional<Fault> take(const std::string& path);
    std::vector<Fault> list() const;

private:
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
};

// Parts of a fault that act before the handler runs. Returns true when the
// fault has answered the request itself (status, redirect hop).
bool applyFaultBefore(const Fault& fault, const httplib::Request& req, httplib::Response& res,
                      const std::string& scheme);
// Ends the waits of running delay faults at once (the service is stopping).
void interruptDelays();

// Parts that change the handler's answer (drop, content type, no length,
// encoded, partial, stall).
void applyFaultAfter(const Fault& fault, httplib::Response& res);

} // namespace hark::service
