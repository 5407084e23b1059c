/*
 * Creates a self-signed certificate and key with the openssl command line when the folder lacks
 * them, without two processes overwriting each other's pair. The pair is generated into a fresh
 * mkdtemp folder next to the target, the key is restricted to its owner, and that folder is then
 * renamed onto the target path. If the rename loses, the temporary folder is removed and the pair
 * already in place is used.
 */
#include "Certificate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hark::service {

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Wraps s in single quotes and turns each embedded quote into '\'' so the shell sees one literal
// word; for a'b the result is 'a'\''b'.
std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

bool makeParents(const std::string& path)
{
    // Starts at 1 so a leading slash does not try to create the empty path. Each prefix ending
    // before a slash is created in turn, so /x/y/ creates /x, then /x/y.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] == '/') {
            const std::string part = path.substr(0, i);
            // A folder that already exists is fine; any other failure stops here and leaves errno
            // for the caller's message.
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

} // namespace

bool ensureCertificate(const std::string& dir, std::string* error)
{
    if (exists(certificatePath(dir)) && exists(keyPath(dir)))
        return true;
    // The trailing slash makes dir itself one of the created folders. A later rename can still
    // replace it, because POSIX rename replaces an empty target directory.
    if (!makeParents(dir + "/")) {
        *error = "cannot create the folders of " + dir + ": " + std::strerror(errno);
        return false;
    }
    // A folder made beside the target, so the rename stays on one file system.
    std::string tmp = dir + ".tmp.XXXXXX";
    // mkdtemp overwrites the six X's in place, which a writable std::string::data allows since
    // C++17.
    if (!::mkdtemp(tmp.data())) {
        *error = "cannot create a temporary folder beside " + dir + ": " + std::strerror(errno);
        return false;
    }
    // Stderr is folded into the pipe, so openssl's own messages end up in the error text.
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -days 3650 -subj '/CN=Harkling reference service'"
        " -addext 'subjectAltName=IP:127.0.0.1,DNS:localhost'"
        " -keyout " +
        shellQuote(keyPath(tmp)) + " -out " + shellQuote(certificatePath(tmp)) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    if (pipe) {
        char buf[512];
        while (const size_t n = std::fread(buf, 1, sizeof buf, pipe))
            output.append(buf, n);
    }
    const int status = pipe ? ::pclose(pipe) : -1;
    // A missing pipe counts as failure through status -1, and the file check also catches a zero
    // exit that produced no certificate.
    if (status != 0 || !exists(certificatePath(tmp))) {
        *error = "openssl could not make the certificate: " + output;
        std::system(("rm -rf " + shellQuote(tmp)).c_str());
        return false;
    }
    ::chmod(keyPath(tmp).c_str(), 0600);
    if (::rename(tmp.c_str(), dir.c_str()) != 0) {
        // Another service got there first (the folder exists and is full): use its pair.
        std::system(("rm -rf " + shellQuote(tmp)).c_str());
    }
    // Checked whichever way the rename went, since after a failed rename only the other process's
    // pair is left to rely on.
    if (!exists(certificatePath(dir)) || !exists(keyPath(dir))) {
        *error = dir + " exists but holds no cert.pem/key.pem";
        return false;
    }
    return true;
}

} // namespace hark::service
