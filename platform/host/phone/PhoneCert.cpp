#include "phone/PhoneCert.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace host {

namespace {

constexpr long kValidDays = 825;  // the longest a phone's browser takes for a server certificate

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

std::string joined(const std::string& folder, const std::string& name) {
    return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + name;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folders below `dir.root` (which must be there) down to `dir.path`, each made private when missing.
bool makeBelowRoot(const ConfigFolder& dir, std::string& error) {
    struct stat st;
    int found = ::stat(dir.root.c_str(), &st) == 0 ? 0 : errno;
    if (found || !S_ISDIR(st.st_mode)) {
        error = dir.root + (found ? std::string(": ") + std::strerror(found) : std::string(" is not a folder")) +
                ", and the phone server makes no folder above its own (" + dir.path + "): set " + dir.from +
                " to a folder of yours";
        return false;
    }
    size_t from = dir.root.size();
    while (from != std::string::npos && from < dir.path.size()) {
        size_t slash = dir.path.find('/', from + 1);
        std::string part = dir.path.substr(0, slash);
        from = slash;
        if (part.size() <= dir.root.size() || part.back() == '/') continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The folder that holds the private key: the user's, and closed to everyone else.
bool privateFolder(const std::string& dir, std::string& error) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        error = "cannot use " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = dir + " belongs to another user, and the phone server would keep its private key there: remove it, "
                      "or set XDG_CONFIG_HOME to a folder of your own";
        return false;
    }
    if (st.st_mode & 077) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = dir + " is open to others (mode " + mode + "), and the phone server keeps its private key there: "
                      "close it with  chmod 700 '" + dir + "'";
        return false;
    }
    return true;
}

// An existing key: the user's, readable by nobody else.
bool privateKey(const std::string& path, std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot use " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        error = "the phone server's private key " + path + " is not a file of yours: remove it, and a new one is made";
        return false;
    }
    if (st.st_mode & 077) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = "the phone server's private key " + path + " is open to others (mode " + mode +
                "): close it with  chmod 600 '" + path + "'  (or remove it, and a new one is made; a phone then "
                "warns about the new certificate once)";
        return false;
    }
    return true;
}

// The key as it is on disk; `why` says what is wrong when there is none to use. A key the user may not read
// is refused (it may be another tool's); one that is empty, torn or not a key is ours to make again.
enum class KeyState { usable, remake, refused };
KeyState readKey(const std::string& path, KeyPtr& key, std::string& why) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = "the phone server's private key " + path + " cannot be read: " + std::strerror(errno) +
              " (remove it, and a new one is made; a phone then warns about the new certificate once)";
        return KeyState::refused;
    }
    key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    if (!key) {
        why = size == 0 ? "it was empty" : "it held no key the player could read";
        return KeyState::remake;
    }
    return KeyState::usable;
}

X509Ptr readCert(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    X509Ptr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return cert;
}

bool stillValid(X509* cert) {
    // Renewed a day before it runs out, so that a session never outlives it.
    time_t tomorrow = std::time(nullptr) + 86400;
    return X509_cmp_time(X509_get0_notAfter(cert), &tomorrow) > 0;
}

std::string fingerprintOf(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!X509_digest(cert, EVP_sha256(), md, &n)) return {};
    std::string s;
    char hex[4];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", md[i]);
        s += hex;
    }
    return s;
}

// Writes through a file made for the user alone, then renames it into place.
bool writePem(const std::string& path, bool secret, int (*write)(FILE*, void*), void* what, std::string& error) {
    std::string tmp = path + ".new";
    // Made here, never opened through a name that is already there (a link would be followed to its target).
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const mode_t mode = secret ? 0600 : 0644;
    int fd = ::open(tmp.c_str(), flags, mode);
    if (fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0) fd = ::open(tmp.c_str(), flags, mode);  // a run cut short
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = write(f, what) == 1;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool makeCertificate(const std::vector<std::string>& addresses, const std::string& certPath,
                     const std::string& keyPath, std::string& error) {
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    X509Ptr cert(X509_new());
    if (!key || !cert) {
        error = "cannot make a key for the phone server's certificate";
        return false;
    }
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;  // a positive serial
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Pokitto sand toys, phone board"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    std::string san = "DNS:localhost";
    for (const std::string& a : addresses) san += ",IP:" + a;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    const std::pair<int, std::string> extensions[] = {{NID_subject_alt_name, san},
                                                      {NID_basic_constraints, "critical,CA:FALSE"},
                                                      {NID_key_usage, "critical,digitalSignature"},
                                                      {NID_ext_key_usage, "serverAuth"}};
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext || !X509_add_ext(cert.get(), ext, -1)) {
            X509_EXTENSION_free(ext);
            error = "cannot make the phone server's certificate (" + value + ")";
            return false;
        }
        X509_EXTENSION_free(ext);
    }
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) {
        error = "cannot sign the phone server's certificate";
        return false;
    }
    auto writeKey = [](FILE* f, void* k) {
        return PEM_write_PrivateKey(f, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr, nullptr);
    };
    auto writeCert = [](FILE* f, void* c) { return PEM_write_X509(f, static_cast<X509*>(c)); };
    return writePem(keyPath, true, writeKey, key.get(), error) && writePem(certPath, false, writeCert, cert.get(), error);
}

}  // namespace

bool configDirectory(ConfigFolder& out, std::string& error) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') {
        std::string base = withoutTrailingSlashes(xdg);
        out.from = "XDG_CONFIG_HOME";
        out.path = joined(base, "pokitto-sand");
        // The configuration folder itself may be made; what holds it may not.
        size_t slash = base.rfind('/');
        out.root = slash == 0 ? "/" : base.substr(0, slash);
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home && *home == '/') {
        out.from = "HOME";
        out.root = withoutTrailingSlashes(home);
        out.path = joined(out.root, ".config/pokitto-sand");
        return true;
    }
    error = std::string(home && *home ? "HOME is not an absolute path" : "HOME is not set") +
            ", so there is no folder for the phone server's certificate: set HOME to your home folder, or "
            "XDG_CONFIG_HOME to a folder for settings";
    return false;
}

namespace {

// Held while the pair is judged and made, so that players started at once make one pair between them:
// the others wait, then find it made. The lock file is never removed, so every player locks the same one.
class FolderLock {
public:
    FolderLock(const std::string& dir, std::string& error) {
        std::string path = dir + "/phone-key.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error = "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

bool ensureCertificate(const ConfigFolder& dir, const std::vector<std::string>& addresses, Certificate& out,
                       std::string& error) {
    if (!makeBelowRoot(dir, error) || !privateFolder(dir.path, error)) return false;
    out.certPath = dir.path + "/phone-cert.pem";
    out.keyPath = dir.path + "/phone-key.pem";
    out.made = false;
    out.remade.clear();
    FolderLock lock(dir.path, error);
    if (!lock.held()) return false;
    X509Ptr cert = readCert(out.certPath);
    KeyPtr key;
    std::string why;  // what was wrong with a key that was there
    KeyState state = KeyState::remake;
    if (::access(out.keyPath.c_str(), F_OK) == 0) {
        if (!privateKey(out.keyPath, error)) return false;
        state = readKey(out.keyPath, key, why);
        if (state == KeyState::refused) {
            error = why;
            return false;
        }
    }
    // A pair torn by a crash between its two files, or left by another version, is made again rather than
    // handed to the TLS library, which would refuse it with no word of which file is wrong.
    if (state == KeyState::usable && cert && X509_check_private_key(cert.get(), key.get()) != 1) {
        state = KeyState::remake;
        why = "it did not belong to the certificate";
    }
    if (state == KeyState::usable && (!cert || !stillValid(cert.get()))) state = KeyState::remake;  // renewed
    if (state == KeyState::remake) {
        if (!makeCertificate(addresses, out.certPath, out.keyPath, error)) return false;
        cert = readCert(out.certPath);
        out.made = true;
        if (!why.empty()) out.remade = "the private key " + out.keyPath + " was made anew: " + why;
    }
    if (!cert) {
        error = "cannot read " + out.certPath;
        return false;
    }
    out.fingerprint = fingerprintOf(cert.get());
    return true;
}

}  // namespace host
