#include "phone/PhoneCert.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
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

bool makeDirs(const std::string& dir, std::string& error) {
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = dir.find('/', slash + 1);
        std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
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
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0644);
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

std::string configDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/pokitto-sand";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/pokitto-sand";
}

bool ensureCertificate(const std::string& dir, const std::vector<std::string>& addresses, Certificate& out,
                       std::string& error) {
    if (!makeDirs(dir, error)) return false;
    out.certPath = dir + "/phone-cert.pem";
    out.keyPath = dir + "/phone-key.pem";
    out.made = false;
    X509Ptr cert = readCert(out.certPath);
    if (!cert || !stillValid(cert.get()) || ::access(out.keyPath.c_str(), R_OK) != 0) {
        if (!makeCertificate(addresses, out.certPath, out.keyPath, error)) return false;
        cert = readCert(out.certPath);
        out.made = true;
    }
    if (!cert) {
        error = "cannot read " + out.certPath;
        return false;
    }
    out.fingerprint = fingerprintOf(cert.get());
    return true;
}

}  // namespace host
