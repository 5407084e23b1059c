#pragma once

#include "Catalogue.h"
#include "Faults.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace hark::service {

struct ServiceConfig
{
    std::string contentDir;
    std::string certDir;
    std::string host = "127.0.0.1";
    int httpPort = 0; // 0 = any free port
    int httpsPort = 0;
    bool verify = true;
    long long stampWindow = 600;        // seconds either side for Authorization stamps
    long long mediaStampWindow = 86400; // the player reuses a signed address for a long time
    std::string currentVersion;         // empty = the content's update version
    long long installerSize = 0;        // 0 = the generated installer script
    std::vector<Fault> faults;
};

// The reference service: the client's API contract, the catalogue the pages
// use, a login, the update check and installer, and test controls (faults,
// verification switch, request log), over HTTP and HTTPS.
class Service
{
public:
    explicit Service(ServiceConfig config);
    ~Service();

    // Binds both ports and loads the content. Does not serve yet.
    bool start(std::string* error);
    // Serves on two threads until stop().
    void run();
    void stop();
    void wait();

    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }

private:
    enum class Auth
    {
        None,
        Header,
        MediaToken
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    void install(httplib::Server& server, const std::string& scheme);
    Handler wrap(const std::string& scheme, Auth auth, Handler handler);
    bool checkAuth(Auth auth, const httplib::Request& req, std::string* reason) const;
    void record(const std::string& scheme, const httplib::Request& req,
                const httplib::Response& res, const std::string& verdict);

    // Contract
    void archive(const httplib::Request& req, httplib::Response& res, const std::string& scheme);
    void mediaApi(const httplib::Request& req, httplib::Response& res);
    void mediaFile(const httplib::Request& req, httplib::Response& res);
    void mediaRedirect(const httplib::Request& req, httplib::Response& res);
    void signedMedia(const httplib::Request& req, httplib::Response& res);
    void sentence(const httplib::Request& req, httplib::Response& res);
    void pool(const httplib::Request& req, httplib::Response& res);
    void checkVersion(const httplib::Request& req, httplib::Response& res);
    void blob(const httplib::Request& req, httplib::Response& res);
    // Catalogue and login
    void login(const httplib::Request& req, httplib::Response& res);
    // Signs in again with a kept login token (a restarted client has lost its cookies).
    void session(const httplib::Request& req, httplib::Response& res);
    // The cookies and user JSON of a successful sign-in.
    void signedIn(const User& user, httplib::Response& res);
    void logout(const httplib::Request& req, httplib::Response& res);
    void me(const httplib::Request& req, httplib::Response& res);
    // Controls
    void controlFault(const httplib::Request& req, httplib::Response& res);
    void controlReset(const httplib::Request& req, httplib::Response& res);
    void controlVerify(const httplib::Request& req, httplib::Response& res);
    void controlUpdate(const httplib::Request& req, httplib::Response& res);
    void controlRequests(const httplib::Request& req, httplib::Response& res);
    void controlStatus(const httplib::Request& req, httplib::Response& res);

    std::string loginToken(const std::string& userid) const;
    std::string currentVersion() const;
    long long installerSize() const;

    ServiceConfig config_;
    Catalogue catalogue_;
    FaultTable faults_;
    std::atomic<bool> verify_;
    mutable std::mutex settingsMutex_;
    std::string versionOverride_;
    long long installerSize_ = 0;
    std::string urlOverride_; // the update's installer address, when set
    long long infoSize_ = 0;  // > 0: notes of this many characters, unbroken
    std::mutex logMutex_;
    std::deque<std::string> log_;

    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<httplib::SSLServer> https_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    std::thread httpThread_;
    std::thread httpsThread_;
};

// True when version a is older than b ("3.4.0" < "3.5.0" < "3.10.0").
bool versionOlder(const std::string& a, const std::string& b);
// The version inside an agent string "/brisko_hark_fr_desktop/3.4.0/addr/".
std::string versionFromAgent(const std::string& agent);

} // namespace hark::service
