/*
 * Serves the client's service contract, a catalogue for test pages, login and test-control
 * endpoints on two servers, one plain and one TLS, which get the same routes. start makes the
 * certificate, binds both ports, loads the catalogue with the real addresses and then registers
 * the routes; run starts one listening thread per server, and stop followed by wait ends them.
 * Every route except the control endpoints and the OPTIONS answer goes through wrap, which adds
 * CORS headers, applies any fault from the shared fault table, checks authorization and appends
 * the exchange to a bounded log. The control endpoints change faults, verification and update
 * settings under their mutexes.
 */
#include "Service.h"

#include "Certificate.h"
#include "Json.h"
#include "Signing.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

namespace hark::service {

namespace {

const char kJson[] = "application/json; charset=utf-8";
// The most entries record keeps; once the log is full, each new entry pushes out the oldest.
const size_t kLogLimit = 500;

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reads the whole file in binary mode; it returns false only when the file cannot be opened.
bool readFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

// Sets the status and a {"error": message} body; handlers return right after calling it, so
// nothing else is written.
void jsonError(httplib::Response& res, int status, const std::string& message)
{
    res.status = status;
    JsonObjectWriter w;
    w.add("error", message);
    res.set_content(w.str(), kJson);
}

// A plain name: no separators, no "..", not empty (ids and file names from URLs).
bool plainName(const std::string& s)
{
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\\') == std::string::npos && s.find('\0') == std::string::npos;
}

// Returns the value of the first cookie called name, or an empty string. Parts are split on ";"
// and their leading spaces trimmed, so "a=1; userid=7" gives "7" for userid, while "xuserid=7"
// does not match because the part must start with exactly name followed by "=".
std::string cookieValue(const httplib::Request& req, const std::string& name)
{
    const std::string header = req.get_header_value("Cookie");
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(';', start);
        if (end == std::string::npos)
            end = header.size();
        std::string part = header.substr(start, end - start);
        const size_t first = part.find_first_not_of(' ');
        part = first == std::string::npos ? std::string() : part.substr(first);
        if (part.compare(0, name.size() + 1, name + "=") == 0)
            return part.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

// Lower-case hex with two digits per byte, so byte 0xA3 gives "a3".
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Uses the scheme and the Host header the client sent, so a redirect leads back to the host and
// port the client used.
std::string selfBase(const httplib::Request& req, const std::string& scheme)
{
    return scheme + "://" + req.get_header_value("Host");
}

} // namespace

// Compares dotted versions numerically, part by part, padding the shorter one with zeros: "1.2" is
// older than "1.10" ([1,2] < [1,10]), and "1.2" equals "1.2.0". A part stol cannot read counts as
// 0, and stol reads a leading number, so "3b" counts as 3.
bool versionOlder(const std::string& a, const std::string& b)
{
    auto parts = [](const std::string& v) {
        std::vector<long> out;
        std::stringstream ss(v);
        std::string item;
        while (std::getline(ss, item, '.')) {
            try {
                out.push_back(std::stol(item));
            } catch (...) {
                out.push_back(0);
            }
        }
        return out;
    };
    auto pa = parts(a);
    auto pb = parts(b);
    const size_t n = std::max(pa.size(), pb.size());
    pa.resize(n, 0);
    pb.resize(n, 0);
    return pa < pb;
}

// Returns the version captured in the "/name/version/" form that the regex looks for, or an empty
// string when the agent has no such part.
std::string versionFromAgent(const std::string& agent)
{
    static const std::regex form(R"(/brisko_hark_fr_desktop/([0-9][0-9.]*)/)");
    std::smatch m;
    if (std::regex_search(agent, m, form))
        return m[1];
    return {};
}

// Loads the configured faults into the table; controlReset restores this same set.
Service::Service(ServiceConfig config)
    : config_(std::move(config)), verify_(config_.verify), installerSize_(config_.installerSize)
{
    for (const Fault& f : config_.faults)
        faults_.set(f);
}

// stop comes first so the listening threads return, and only then are they joined.
Service::~Service()
{
    stop();
    wait();
}

bool Service::start(std::string* error)
{
    // The certificate files must exist before the TLS server is built from them.
    if (!ensureCertificate(config_.certDir, error))
        return false;
    http_ = std::make_unique<httplib::Server>();
    https_ = std::make_unique<httplib::SSLServer>(certificatePath(config_.certDir).c_str(),
                                                  keyPath(config_.certDir).c_str());
    if (!https_->is_valid()) {
        *error = "the TLS server cannot use " + certificatePath(config_.certDir);
        return false;
    }
    for (httplib::Server* s : {static_cast<httplib::Server*>(http_.get()),
                               static_cast<httplib::Server*>(https_.get())}) {
        // Keep-alive connections hold a worker each: leave room for the
        // client's parallel downloads, the player and a test's own requests.
        s->new_task_queue = [] { return new httplib::ThreadPool(24); };
        // Idle keep-alive connections close after two seconds, which frees their workers.
        s->set_keep_alive_timeout(2);
    }
    // Port 0 asks for any free port and returns the one chosen; a fixed port returns itself, or -1
    // when binding fails.
    auto bind = [&](httplib::Server& s, int port) {
        if (port == 0)
            return s.bind_to_any_port(config_.host);
        return s.bind_to_port(config_.host, port) ? port : -1;
    };
    httpPort_ = bind(*http_, config_.httpPort);
    httpsPort_ = bind(*https_, config_.httpsPort);
    if (httpPort_ <= 0 || httpsPort_ <= 0) {
        *error = "cannot bind " + config_.host + " (http " + std::to_string(config_.httpPort) +
                 ", https " + std::to_string(config_.httpsPort) + ")";
        return false;
    }
    // Binding comes before loading the catalogue because the catalogue's addresses carry the
    // actual ports, and those are known only once port 0 is resolved.
    const std::string httpBase = "http://" + config_.host + ":" + std::to_string(httpPort_);
    const std::string httpsBase = "https://" + config_.host + ":" + std::to_string(httpsPort_);
    if (!catalogue_.load(config_.contentDir, httpBase, httpsBase, error))
        return false;
    // Routes are registered last, after every step that can fail.
    install(*http_, "http");
    install(*https_, "https");
    return true;
}

void Service::run()
{
    // Each server listens on its own thread; start must have succeeded first, because
    // listen_after_bind uses the sockets bound there.
    httpThread_ = std::thread([this] { http_->listen_after_bind(); });
    httpsThread_ = std::thread([this] { https_->listen_after_bind(); });
}

void Service::stop()
{
    // Delay faults are woken first, so handler threads asleep in them return and the servers can
    // stop.
    interruptDelays();
    if (http_)
        http_->stop();
    if (https_)
        https_->stop();
}

void Service::wait()
{
    if (httpThread_.joinable())
        httpThread_.join();
    if (httpsThread_.joinable())
        httpsThread_.join();
}

// The token comes from the userid through a keyed HMAC, cut to 32 hex characters, so the service
// stores no sessions and a given user always gets the same token.
std::string Service::loginToken(const std::string& userid) const
{
    return hex(hmacSha1("hark reference service login", userid)).substr(0, 32);
}

// Precedence: a version set through the update control, then the configured version, then the
// catalogue's update version.
std::string Service::currentVersion() const
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    if (!versionOverride_.empty())
        return versionOverride_;
    if (!config_.currentVersion.empty())
        return config_.currentVersion;
    return catalogue_.update().version;
}

long long Service::installerSize() const
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return installerSize_;
}

bool Service::checkAuth(Auth auth, const httplib::Request& req, std::string* reason) const
{
    // With verification off every request passes, even one with no Authorization header at all.
    if (auth == Auth::None || !verify_)
        return true;
    Verdict v;
    if (auth == Auth::Header) {
        v = verifyAuthorization(req.get_header_value("Authorization"), req.get_header_value("Host"),
                                req.target, nowSeconds(), config_.stampWindow);
        if (v.ok) {
            // A request made before login carries an empty token; a token that
            // is there must be the one the login gave to that user.
            const auto token = parseAuthorization(req.get_header_value("Authorization"));
            if (!token->token.empty() && token->token != loginToken(token->userid))
                v = {false, "unknown login token for user \"" + token->userid + "\""};
        }
    } else {
        // Media-token routes carry their proof in the request target, which is checked against its
        // own stamp window.
        v = verifyMediaToken(req.target, nowSeconds(), config_.mediaStampWindow);
    }
    *reason = v.reason;
    return v.ok;
}

Service::Handler Service::wrap(const std::string& scheme, Auth auth, Handler handler)
{
    // scheme, auth and handler are captured by value, so the closure stays valid after install
    // returns.
    return [this, scheme, auth, handler](const httplib::Request& req, httplib::Response& res) {
        const std::string origin = req.get_header_value("Origin");
        // CORS headers come first so that faulted and rejected answers carry them too; a request
        // with an Origin gets it echoed back with credentials allowed, and others get "*".
        res.set_header("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
        if (!origin.empty())
            res.set_header("Access-Control-Allow-Credentials", "true");
        res.set_header("Access-Control-Expose-Headers", "Location, Content-Length");

        std::string verdict = auth == Auth::None ? "none" : "ok";
        // take counts down the fault's remaining uses even when the request is then rejected.
        const auto fault = faults_.take(req.path);
        // A fault that answers by itself skips authorization and the handler, and the log records
        // the fault kind as the verdict.
        if (fault && applyFaultBefore(*fault, req, res, scheme)) {
            record(scheme, req, res, "fault " + kindName(fault->kind));
            return;
        }
        std::string reason;
        // A failed check still runs the after-fault and is logged, with the reason both in the 401
        // body and in the verdict.
        if (!checkAuth(auth, req, &reason)) {
            jsonError(res, 401, reason);
            verdict = "rejected: " + reason;
        } else {
            // This marks in the log a protected route that passed only because verification is
            // off.
            if (auth != Auth::None && !verify_)
                verdict = "not checked";
            handler(req, res);
        }
        // After-faults change whatever answer was built, the handler's or the 401, for example by
        // cutting it short or changing its type.
        if (fault)
            applyFaultAfter(*fault, res);
        record(scheme, req, res, verdict);
    };
}

void Service::record(const std::string& scheme, const httplib::Request& req,
                     const httplib::Response& res, const std::string& verdict)
{
    JsonObjectWriter w;
    w.add("time_ms", static_cast<long long>(nowMs()));
    w.add("scheme", scheme);
    w.add("method", req.method);
    w.add("target", req.target);
    w.add("path", req.path);
    // A negative status, meaning nothing set one, is logged as 200.
    w.add("status", res.status < 0 ? 200 : res.status);
    w.add("articleId", req.get_header_value("articleId"));
    w.add("authorization", req.get_header_value("Authorization"));
    w.add("user_agent", req.get_header_value("User-Agent"));
    w.add("orlin_user_agent", req.get_header_value("OrlinUserAgent"));
    w.add("cookie", req.get_header_value("Cookie"));
    w.add("range", req.get_header_value("Range"));
    w.add("verdict", verdict);
    // The entry is built before the lock is taken, so the lock is held only for the push and the
    // trim.
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.push_back(w.str());
    while (log_.size() > kLogLimit)
        log_.pop_front();
}

void Service::install(httplib::Server& s, const std::string& scheme)
{
    using Req = const httplib::Request&;
    using Res = httplib::Response&;

    // Service contract.
    s.Get(R"(/api/v4/hark/archive/([^/]+))",
          wrap(scheme, Auth::Header, [this, scheme](Req q, Res r) { archive(q, r, scheme); }));
    // The "Mp3" route answers with an address and needs the Authorization header, while the
    // lower-case "mp3" route serves the file itself and checks a token in the target.
    s.Get(R"(/api/v3/media/Mp3/([^/]+))",
          wrap(scheme, Auth::Header, [this](Req q, Res r) { mediaApi(q, r); }));
    s.Get(R"(/api/v3/media/mp3/([^/]+))",
          wrap(scheme, Auth::MediaToken, [this](Req q, Res r) { signedMedia(q, r); }));
    s.Get(R"(/api/v4/hark/sentence/([^/]+))",
          wrap(scheme, Auth::Header, [this](Req q, Res r) { sentence(q, r); }));
    s.Get(R"(/media/redirect/([^/]+))",
          wrap(scheme, Auth::None, [this](Req q, Res r) { mediaRedirect(q, r); }));
    s.Get(R"(/media/([^/]+)\.(mp3|mp4))",
          wrap(scheme, Auth::None, [this](Req q, Res r) { mediaFile(q, r); }));
    // This is the target of archive's redirect for articles that use one.
    s.Get(R"(/files/archive/([^/]+)\.zip)", wrap(scheme, Auth::None, [this](Req q, Res r) {
              const ArticleFiles* f = catalogue_.files(q.matches[1]);
              std::string body;
              if (!f || !readFile(f->archivePath, &body))
                  return jsonError(r, 404, "no such archive");
              r.set_content(body, "application/zip");
          }));
    // The capture may contain "/"; pool itself limits it to one folder and one file.
    s.Get(R"(/pool/(.+))", wrap(scheme, Auth::None, [this](Req q, Res r) { pool(q, r); }));
    s.Get("/api/v2/appsupport/CheckVersion",
          wrap(scheme, Auth::None, [this](Req q, Res r) { checkVersion(q, r); }));
    s.Get("/files/hark_update.sh", wrap(scheme, Auth::None, [this](Req, Res r) {
              std::string body;
              if (!readFile(catalogue_.contentDir() + "/files/hark_update.sh", &body))
                  return jsonError(r, 404, "no installer in the content folder");
              r.set_content(body, "application/x-sh");
          }));
    s.Get("/files/blob", wrap(scheme, Auth::None, [this](Req q, Res r) { blob(q, r); }));

    // Catalogue for the pages.
    s.Get("/api/catalogue/channels", wrap(scheme, Auth::None, [this](Req, Res r) {
              r.set_content(catalogue_.channelsJson(), kJson);
          }));
    s.Get(R"(/api/catalogue/channels/([^/]+))", wrap(scheme, Auth::None, [this](Req q, Res r) {
              const auto json = catalogue_.channelJson(q.matches[1]);
              if (!json)
                  return jsonError(r, 404, "no such channel");
              r.set_content(*json, kJson);
          }));
    s.Get(R"(/api/catalogue/articles/([^/]+))", wrap(scheme, Auth::None, [this](Req q, Res r) {
              const auto json = catalogue_.articleJson(q.matches[1]);
              if (!json)
                  return jsonError(r, 404, "no such article");
              r.set_content(*json, kJson);
          }));
    s.Get("/api/login", wrap(scheme, Auth::None, [this](Req q, Res r) { login(q, r); }));
    s.Post("/api/login", wrap(scheme, Auth::None, [this](Req q, Res r) { login(q, r); }));
    s.Post("/api/session", wrap(scheme, Auth::None, [this](Req q, Res r) { session(q, r); }));
    s.Get("/api/logout", wrap(scheme, Auth::None, [this](Req q, Res r) { logout(q, r); }));
    s.Post("/api/logout", wrap(scheme, Auth::None, [this](Req q, Res r) { logout(q, r); }));
    s.Get("/api/me", wrap(scheme, Auth::None, [this](Req q, Res r) { me(q, r); }));

    // Test controls; never faulted themselves (they are not wrapped).
    auto both = [&s](const std::string& path, Handler h) {
        s.Get(path, h);
        s.Post(path, h);
    };
    both("/__control/fault", [this](Req q, Res r) { controlFault(q, r); });
    both("/__control/reset", [this](Req q, Res r) { controlReset(q, r); });
    both("/__control/verify", [this](Req q, Res r) { controlVerify(q, r); });
    both("/__control/update", [this](Req q, Res r) { controlUpdate(q, r); });
    both("/__control/requests", [this](Req q, Res r) { controlRequests(q, r); });
    both("/__control/status", [this](Req q, Res r) { controlStatus(q, r); });

    // Pages load from file:// and send signed cross-origin requests.
    s.Options(R"(.*)", [](Req q, Res r) {
        const std::string origin = q.get_header_value("Origin");
        r.set_header("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
        if (!origin.empty())
            r.set_header("Access-Control-Allow-Credentials", "true");
        r.set_header("Access-Control-Allow-Methods", "GET, POST, HEAD, OPTIONS");
        r.set_header("Access-Control-Allow-Headers",
                     "Authorization, OrlinUserAgent, articleId, Content-Type");
        r.set_header("Access-Control-Max-Age", "600");
        r.status = 204;
    });
    // Replaces only the bare 404 of an unmatched path; a handler's own 404 already has a body and
    // CORS headers, so it is left as it is.
    s.set_error_handler([](Req q, Res r) {
        if (r.body.empty() && !r.content_provider_ && r.status == 404 &&
            r.get_header_value("Access-Control-Allow-Origin").empty()) {
            r.set_header("Access-Control-Allow-Origin", "*");
            jsonError(r, 404, "no such address: " + q.path);
        }
    });
}

void Service::archive(const httplib::Request& req, httplib::Response& res,
                      const std::string& scheme)
{
    // matches[1] is the article id captured by the route.
    const std::string id = req.matches[1];
    const ArticleFiles* f = catalogue_.files(id);
    if (!f)
        return jsonError(res, 404, "no such article");
    // Redirects to this server's static archive route, built from the scheme and Host of this
    // request.
    if (f->archiveRedirect)
        return res.set_redirect(selfBase(req, scheme) + "/files/archive/" + id + ".zip", 302);
    std::string body;
    if (!readFile(f->archivePath, &body))
        return jsonError(res, 500, "archive missing from the content folder");
    res.set_content(body, "application/zip");
}

void Service::mediaApi(const httplib::Request& req, httplib::Response& res)
{
    const std::string id = req.matches[1];
    const ArticleFiles* f = catalogue_.files(id);
    if (!f)
        return jsonError(res, 404, "no such article");
    // The media file lives on the plain host, as the client downloads it over http.
    const std::string base = "http://" + config_.host + ":" + std::to_string(httpPort_);
    // The body is a bare JSON string holding the address; for a redirecting article it points at
    // mediaRedirect, which then leads on to the file.
    const std::string address = f->mediaRedirect ? base + "/media/redirect/" + id
                                                 : base + "/media/" + id + "." + f->mediaExt;
    res.set_content(jsonString(address), kJson);
}

void Service::mediaFile(const httplib::Request& req, httplib::Response& res)
{
    const ArticleFiles* f = catalogue_.files(req.matches[1]);
    // The extension in the path must match the article's, so "/media/7.mp4" is a 404 for an
    // article stored as mp3.
    if (!f || f->mediaExt != std::string(req.matches[2]))
        return jsonError(res, 404, "no such medium");
    std::string body;
    if (!readFile(f->mediaPath, &body))
        return jsonError(res, 500, "medium missing from the content folder");
    // A body (not a stream) lets the server answer Range requests for seeking.
    res.set_content(body, f->mediaType.c_str());
}

void Service::mediaRedirect(const httplib::Request& req, httplib::Response& res)
{
    const std::string id = req.matches[1];
    const ArticleFiles* f = catalogue_.files(id);
    if (!f)
        return jsonError(res, 404, "no such article");
    // The target carries escaped "/" and "=" as a signed media host's would.
    const std::string base = "http://" + config_.host + ":" + std::to_string(httpPort_);
    // mediaFile routes on the path alone, so this query does not change which file is sent.
    res.set_redirect(base + "/media/" + id + "." + f->mediaExt + "?key=" + id + "%2Fmedia%3D1",
                     302);
}

void Service::signedMedia(const httplib::Request& req, httplib::Response& res)
{
    // Reached after wrap has accepted the media token, or with verification off.
    const ArticleFiles* f = catalogue_.files(req.matches[1]);
    if (!f)
        return jsonError(res, 404, "no such medium");
    std::string body;
    if (!readFile(f->mediaPath, &body))
        return jsonError(res, 500, "medium missing from the content folder");
    res.set_content(body, f->mediaType.c_str());
}

void Service::sentence(const httplib::Request& req, httplib::Response& res)
{
    const auto json = catalogue_.sentenceJson(req.matches[1]);
    if (!json)
        return jsonError(res, 404, "no such article");
    res.set_content(*json, kJson);
}

void Service::pool(const httplib::Request& req, httplib::Response& res)
{
    const std::string rest = req.matches[1];
    // Only <folder>/<file>, both plain names.
    const auto slash = rest.find('/');
    // "a/b.png" passes, while "a/b/c.png", "../x" or a name with no folder give 404, so reads stay
    // inside the pool folder.
    if (slash == std::string::npos || !plainName(rest.substr(0, slash)) ||
        !plainName(rest.substr(slash + 1)))
        return jsonError(res, 404, "no such image");
    std::string body;
    if (!readFile(catalogue_.contentDir() + "/pool/" + rest, &body))
        return jsonError(res, 404, "no such image");
    res.set_content(body, contentTypeFor(rest).c_str());
}

void Service::checkVersion(const httplib::Request& req, httplib::Response& res)
{
    // The OrlinUserAgent header is tried before User-Agent.
    std::string clientVersion = versionFromAgent(req.get_header_value("OrlinUserAgent"));
    if (clientVersion.empty())
        clientVersion = versionFromAgent(req.get_header_value("User-Agent"));
    if (clientVersion.empty())
        return jsonError(res, 400, "no agent string in User-Agent or OrlinUserAgent");
    const std::string current = currentVersion();
    // A client on an equal or newer version gets a fixed JSON string instead of an object.
    if (!versionOlder(clientVersion, current)) {
        res.set_content("\"暂无更新\"", kJson);
        return;
    }
    // The installer is code the client runs: it is offered over TLS only.
    const std::string tlsBase = "https://" + config_.host + ":" + std::to_string(httpsPort_);
    const long long size = installerSize();
    // With a positive installer size the address is a generated blob of that many bytes; otherwise
    // it is the installer script from the content folder.
    std::string url =
        size > 0 ? tlsBase + "/files/blob?size=" + std::to_string(size) + "&name=hark_update"
                 : tlsBase + "/files/hark_update.sh";
    std::string info = catalogue_.update().info;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        if (!urlOverride_.empty())
            url = urlOverride_;
        // info_size replaces the real notes with that many 'x' characters, which makes a large
        // answer for tests.
        if (infoSize_ > 0)
            info.assign(static_cast<size_t>(infoSize_), 'x');
    }
    JsonObjectWriter w;
    w.add("version", current);
    w.add("publish_date", catalogue_.update().publishDate);
    w.add("info", info);
    w.add("url", url);
    res.set_content(w.str(), kJson);
}

void Service::blob(const httplib::Request& req, httplib::Response& res)
{
    // stoll throws on a missing or non-numeric size, which answers 400; accepted sizes run from 0
    // to 2^36 bytes.
    long long size = 0;
    try {
        size = std::stoll(req.get_param_value("size"));
    } catch (...) {
        return jsonError(res, 400, "size=<bytes> is required");
    }
    if (size < 0 || size > (1LL << 36))
        return jsonError(res, 400, "size out of range");
    // Zero bytes are sent as an empty body instead of through a provider.
    if (size == 0)
        return res.set_content("", "application/octet-stream");
    // Made on the fly in 64 KiB pieces: a benchmark can ask for hundreds of MB.
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // The 64 KiB pattern is built once, on first use, and shared by
                                 // all requests.
                                 static const std::string pattern = [] {
                                     std::string p(65536, '\0');
                                     for (size_t i = 0; i < p.size(); ++i)
                                         p[i] = static_cast<char>((i * 131 + 7) & 0xFF);
                                     return p;
                                 }();
                                 // Each call writes at most up to the end of the pattern: offset
                                 // 70000 gives start 4464 and at most 61072 bytes, and the server
                                 // asks again from the new offset for the rest.
                                 const size_t start = offset % pattern.size();
                                 const size_t n = std::min(length, pattern.size() - start);
                                 return sink.write(pattern.data() + start, n);
                             });
}

void Service::login(const httplib::Request& req, httplib::Response& res)
{
    std::string username = req.get_param_value("username");
    std::string password = req.get_param_value("password");
    // Query or form parameters come first; only when they hold no username and the body starts
    // like a JSON object are the fields taken from the body by regex.
    if (username.empty() && !req.body.empty() && req.body[0] == '{') {
        static const std::regex user(R"re("username"\s*:\s*"([^"]*)")re");
        static const std::regex pass(R"re("password"\s*:\s*"([^"]*)")re");
        std::smatch m;
        if (std::regex_search(req.body, m, user))
            username = m[1];
        if (std::regex_search(req.body, m, pass))
            password = m[1];
    }
    const User* u = catalogue_.findUser(username);
    // An unknown user and a wrong password get the same 401.
    if (!u || u->password != password)
        return jsonError(res, 401, "wrong user name or password");
    signedIn(*u, res);
}

void Service::session(const httplib::Request& req, httplib::Response& res)
{
    const std::string userid = req.get_param_value("userid");
    const std::string token = req.get_param_value("token");
    const User* u = catalogue_.findUserById(userid);
    // An unknown user is still checked against a token, so both refusals take as long.
    const bool valid = constantTimeEquals(token, loginToken(userid)) && u;
    if (!valid)
        return jsonError(res, 401, "no such session");
    signedIn(*u, res);
}

void Service::signedIn(const User& u, httplib::Response& res)
{
    // Sets the token and userid cookies as two Set-Cookie headers, and returns the same values
    // plus the names in the body.
    const std::string token = loginToken(u.userid);
    res.set_header("Set-Cookie", "token=" + token + "; Path=/");
    res.set_header("Set-Cookie", "userid=" + u.userid + "; Path=/");
    JsonObjectWriter w;
    w.add("userid", u.userid);
    w.add("token", token);
    w.add("name", u.name);
    w.add("username", u.username);
    res.set_content(w.str(), kJson);
}

void Service::logout(const httplib::Request&, httplib::Response& res)
{
    // Max-Age=0 tells the browser to drop both cookies.
    res.set_header("Set-Cookie", "token=; Path=/; Max-Age=0");
    res.set_header("Set-Cookie", "userid=; Path=/; Max-Age=0");
    res.set_content("{\"ok\":true}", kJson);
}

void Service::me(const httplib::Request& req, httplib::Response& res)
{
    // Cookies come first; the Authorization header is read only when there is no userid cookie.
    std::string userid = cookieValue(req, "userid");
    std::string token = cookieValue(req, "token");
    if (userid.empty()) {
        if (const auto t = parseAuthorization(req.get_header_value("Authorization"))) {
            userid = t->userid;
            token = t->token;
        }
    }
    const User* u = catalogue_.findUserById(userid);
    // The token must equal the derived one, so a cookie set before a restart still works.
    if (!u || token != loginToken(userid))
        return jsonError(res, 401, "not logged in");
    JsonObjectWriter w;
    w.add("userid", u->userid);
    w.add("name", u->name);
    w.add("username", u->username);
    res.set_content(w.str(), kJson);
}

void Service::controlFault(const httplib::Request& req, httplib::Response& res)
{
    // Copies the query and form parameters into the multimap that parseFault reads.
    Params params(req.params.begin(), req.params.end());
    std::string error;
    const auto fault = parseFault(params, &error);
    if (!fault)
        return jsonError(res, 400, error);
    // parseFault's errors are answered 400 above and leave the table unchanged.
    faults_.set(*fault);
    res.set_content(faultJson(*fault), kJson);
}

void Service::controlReset(const httplib::Request&, httplib::Response& res)
{
    // Returns to the start state: the configured faults, verification, update settings and an
    // empty log.
    faults_.clear();
    for (const Fault& f : config_.faults)
        faults_.set(f);
    verify_ = config_.verify;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        versionOverride_.clear();
        installerSize_ = config_.installerSize;
        urlOverride_.clear();
        infoSize_ = 0;
    }
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.clear();
    }
    res.set_content("{\"ok\":true}", kJson);
}

void Service::controlVerify(const httplib::Request& req, httplib::Response& res)
{
    // Without on, the endpoint only reports the current setting.
    if (req.has_param("on")) {
        const std::string on = req.get_param_value("on");
        if (on != "0" && on != "1" && on != "true" && on != "false")
            return jsonError(res, 400, "on must be 0/1/true/false");
        verify_ = on == "1" || on == "true";
    }
    res.set_content(std::string("{\"verify\":") + (verify_ ? "true" : "false") + "}", kJson);
}

void Service::controlUpdate(const httplib::Request& req, httplib::Response& res)
{
    {
        // One lock covers all the settings, so checkVersion never sees half an update; a bad
        // number answers 400, but parameters read before it stay set.
        std::lock_guard<std::mutex> lock(settingsMutex_);
        if (req.has_param("version"))
            versionOverride_ = req.get_param_value("version");
        if (req.has_param("size")) {
            try {
                // Negative sizes become 0, which makes checkVersion offer the installer script.
                installerSize_ = std::max(0LL, std::stoll(req.get_param_value("size")));
            } catch (...) {
                return jsonError(res, 400, "size must be a number");
            }
        }
        if (req.has_param("url"))
            urlOverride_ = req.get_param_value("url");
        if (req.has_param("info_size")) {
            try {
                infoSize_ = std::clamp(std::stoll(req.get_param_value("info_size")), 0LL,
                                       256LL * 1024 * 1024);
            } catch (...) {
                return jsonError(res, 400, "info_size must be a number");
            }
        }
    }
    // The values are read back through the getters after the lock is released, because the getters
    // take the same mutex.
    JsonObjectWriter w;
    w.add("version", currentVersion());
    w.add("installer_size", installerSize());
    res.set_content(w.str(), kJson);
}

void Service::controlRequests(const httplib::Request& req, httplib::Response& res)
{
    std::string body = "[";
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        for (size_t i = 0; i < log_.size(); ++i)
            body += (i ? "," : "") + log_[i];
        // Clearing happens under the same lock as the copy, so no entry is lost between reading
        // the log and clearing it.
        if (req.get_param_value("clear") == "1")
            log_.clear();
    }
    res.set_content(body + "]", kJson);
}

void Service::controlStatus(const httplib::Request&, httplib::Response& res)
{
    std::string faults = "[";
    const auto list = faults_.list();
    for (size_t i = 0; i < list.size(); ++i)
        faults += (i ? "," : "") + faultJson(list[i]);
    JsonObjectWriter w;
    w.add("http_port", httpPort_);
    w.add("https_port", httpsPort_);
    w.add("verify", static_cast<bool>(verify_));
    w.add("version", currentVersion());
    w.add("installer_size", installerSize());
    w.add("content", catalogue_.contentDir());
    w.add("articles", static_cast<long long>(catalogue_.articleCount()));
    w.addRaw("faults", faults + "]");
    res.set_content(w.str(), kJson);
}

} // namespace hark::service
