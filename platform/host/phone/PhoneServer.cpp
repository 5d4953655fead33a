#include "phone/PhoneServer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <libwebsockets.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Script.h"
#include "phone/PhoneCert.h"

namespace host {

extern const unsigned char kPhonePage[];
extern const size_t kPhonePage_size;

namespace {

constexpr size_t kTokenBytes = 12;     // 96 bits; the URL still fits the window's strip of text
constexpr size_t kMaxMessage = 64;     // a reading is at most 17 bytes; anything longer is malformed

uint64_t steadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The library's log goes through one limiter: a flood of the same line (a peer that keeps failing) costs a
// line a second. Its function takes no user data, hence globals.
std::mutex logMutex;
LogLimiter logLimiter;
// Set when accept() failed for want of descriptors: the listening socket stays readable, and serving it at
// once again would spin. The library reports it only in its log.
std::atomic<bool> acceptStarved{false};

void logLine(int, const char* line) {
    if (std::strstr(line, "accept") && (std::strstr(line, "errno 24") || std::strstr(line, "errno 23")))
        acceptStarved = true;
    std::string out;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        // The library's lines can quote what a peer sent: shown escaped, as every message is.
        std::string_view text(line);
        bool newline = !text.empty() && text.back() == '\n';
        if (newline) text.remove_suffix(1);
        out = logLimiter.take("phone server: " + replay::shown(text) + (newline ? "\n" : ""), steadyMs());
    }
    if (!out.empty()) std::fputs(out.c_str(), stderr);
}

struct Session {
    bool phone = false;      // this socket is the connected phone
    uint64_t heardMs = 0;    // the phone's last message, on steadyMs()
    bool overflow = false;   // the message being received has outgrown kMaxMessage
    size_t length = 0;
    char message[kMaxMessage];
    bool sendingPage = false;
    bool refused = false;    // a second phone, to be closed with the reason
};

std::string hexToken() {
    unsigned char raw[kTokenBytes];
    if (RAND_bytes(raw, sizeof raw) != 1) return {};
    std::string s;
    char hex[3];
    for (unsigned char b : raw) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        s += hex;
    }
    return s;
}

bool sameToken(const char* given, size_t n, const std::string& token) {
    return n == token.size() && CRYPTO_memcmp(given, token.data(), n) == 0;
}

int callback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len);

// Whether the port can be listened on at each address, tried before the server is made, so that a taken
// port is named as such (the library says only that binding failed). Non-zero, with `error`, when not.
int takenPort(const std::vector<std::string>& addresses, int port, std::string& error) {
    if (port == 0) return 0;
    for (const std::string& a : addresses) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // as the server itself binds
        struct sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, a.c_str(), &at.sin_addr);
        int failed = ::bind(fd, reinterpret_cast<struct sockaddr*>(&at), sizeof at) == 0 ? 0 : errno;
        ::close(fd);
        if (failed == EADDRINUSE) {
            error = "--tilt phone: port " + std::to_string(port) + " is taken on " + a +
                    " (another player with --tilt phone?): --phone-port N chooses another, 0 any free one";
            return failed;
        }
        if (failed == EACCES) {
            error = "--tilt phone: port " + std::to_string(port) + " needs privileges to listen on: " +
                    "--phone-port N chooses one above 1023, 0 any free one";
            return failed;
        }
    }
    return 0;
}

const struct lws_protocols kProtocols[] = {
    {"phone-board", callback, sizeof(Session), kMaxMessage, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

struct PhoneServer::Impl {
    PhoneBoard& board;
    std::string token, page;
    Certificate cert;
    std::vector<std::string> urls;
    std::vector<std::string> addresses;  // lws keeps pointers to the vhosts' names for their lifetime
    struct lws_context* context = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex sleepMutex;
    std::condition_variable wake;

    explicit Impl(PhoneBoard& b) : board(b) {}

    // The path after the token: "/TOKEN/REST" gives REST, anything else fails.
    bool pathAfterToken(const char* path, std::string& rest) const {
        if (!path || path[0] != '/') return false;
        const char* end = std::strchr(path + 1, '/');
        size_t n = end ? static_cast<size_t>(end - (path + 1)) : std::strlen(path + 1);
        if (!sameToken(path + 1, n, token)) return false;
        rest = end ? end + 1 : "";
        return true;
    }

    // The library's events, one handler for each kind.
    int onEvent(struct lws* wsi, enum lws_callback_reasons reason, Session* s, void* in, size_t len);
    int onOpen(struct lws* wsi);
    int onDeadline(struct lws* wsi, Session* s);
    int onRequest(struct lws* wsi, Session* s, const char* path);
    int onPageWritable(struct lws* wsi, Session* s);
    int onUpgrade(struct lws* wsi);
    int onSocketOpen(struct lws* wsi, Session* s);
    int onSocketWritable(struct lws* wsi, Session* s);
    int onMessage(struct lws* wsi, Session* s, void* in, size_t len);
    int onSocketClosed(Session* s);
};

namespace {

int callback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len) {
    auto* impl = static_cast<PhoneServer::Impl*>(lws_context_user(lws_get_context(wsi)));
    if (!impl) return 0;
    return impl->onEvent(wsi, reason, static_cast<Session*>(user), in, len);
}

std::string peer(struct lws* wsi) {
    char name[64] = "";
    lws_get_peer_simple(wsi, name, sizeof name);
    return name;
}

int sendStatus(struct lws* wsi, unsigned int status) {
    if (lws_return_http_status(wsi, status, nullptr)) return -1;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
}

}  // namespace

int PhoneServer::Impl::onEvent(struct lws* wsi, enum lws_callback_reasons reason, Session* s, void* in, size_t len) {
    switch (reason) {
        case LWS_CALLBACK_WSI_CREATE: return onOpen(wsi);
        case LWS_CALLBACK_TIMER: return onDeadline(wsi, s);
        case LWS_CALLBACK_HTTP: return onRequest(wsi, s, static_cast<const char*>(in));
        case LWS_CALLBACK_HTTP_WRITEABLE:
            if (s && s->sendingPage) return onPageWritable(wsi, s);
            break;
        case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: return onUpgrade(wsi);
        case LWS_CALLBACK_ESTABLISHED: return onSocketOpen(wsi, s);
        case LWS_CALLBACK_SERVER_WRITEABLE: return onSocketWritable(wsi, s);
        case LWS_CALLBACK_RECEIVE: return onMessage(wsi, s, in, len);
        case LWS_CALLBACK_CLOSED: return onSocketClosed(s);
        default: break;
    }
    return lws_callback_http_dummy(wsi, reason, s, in, len);
}

int PhoneServer::Impl::onOpen(struct lws* wsi) {
    // The library's own timeouts start again with every request, so a peer that keeps asking would keep
    // its slot for good: every connection gets one deadline from its opening, which only the phone's
    // socket outlives.
    lws_set_timer_usecs(wsi, static_cast<lws_usec_t>(kPhoneHandshakeSeconds) * LWS_US_PER_SEC);
    return 0;
}

int PhoneServer::Impl::onDeadline(struct lws* wsi, Session* s) {
    // Closed through the library's timeout: what the timer's callback returns is not acted on in every
    // state (a TLS handshake in progress among them).
    if (!(s && s->phone)) lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
    return 0;
}

int PhoneServer::Impl::onRequest(struct lws* wsi, Session* s, const char* path) {
    std::string rest;
    if (lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0 || !pathAfterToken(path, rest))
        return sendStatus(wsi, HTTP_STATUS_NOT_FOUND);
    if (rest != "" && rest != "index.html") return sendStatus(wsi, HTTP_STATUS_NOT_FOUND);
    if (std::strchr(path + 1, '/') == nullptr) {
        // The page finds its socket beside itself: "/TOKEN" becomes "/TOKEN/".
        std::string to = "/" + token + "/";
        unsigned char buf[LWS_PRE + 512];
        unsigned char* p = buf + LWS_PRE;
        if (lws_http_redirect(wsi, HTTP_STATUS_MOVED_PERMANENTLY, reinterpret_cast<const unsigned char*>(to.c_str()),
                              static_cast<int>(to.size()), &p, buf + sizeof buf) < 0)
            return -1;
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    unsigned char buf[LWS_PRE + 1024];
    unsigned char* p = buf + LWS_PRE;
    unsigned char* end = buf + sizeof buf;
    auto header = [&](const char* name, const char* value) {
        return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                           reinterpret_cast<const unsigned char*>(value),
                                           static_cast<int>(std::strlen(value)), &p, end) == 0;
    };
    // The token is in the address: no cache keeps the page, no other site is told it.
    if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, "text/html; charset=utf-8", page.size(), &p, end) ||
        !header("cache-control:", "no-store") || !header("referrer-policy:", "no-referrer") ||
        !header("x-content-type-options:", "nosniff") ||
        !header("content-security-policy:",
                "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                "connect-src 'self'; frame-ancestors 'none'") ||
        lws_finalize_write_http_header(wsi, buf + LWS_PRE, &p, end))
        return 1;
    s->sendingPage = true;
    lws_callback_on_writable(wsi);
    return 0;
}

int PhoneServer::Impl::onPageWritable(struct lws* wsi, Session* s) {
    s->sendingPage = false;
    std::vector<unsigned char> out(LWS_PRE + page.size());
    std::memcpy(out.data() + LWS_PRE, page.data(), page.size());
    if (lws_write(wsi, out.data() + LWS_PRE, page.size(), LWS_WRITE_HTTP_FINAL) < 0) return -1;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
}

int PhoneServer::Impl::onUpgrade(struct lws* wsi) {
    char uri[256];
    std::string rest;
    int n = lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI);
    if (n <= 0 || !pathAfterToken(uri, rest) || rest != "ws") return 1;  // refused before the upgrade
    return 0;
}

int PhoneServer::Impl::onSocketOpen(struct lws* wsi, Session* s) {
    *s = Session{};
    if (!board.connect()) {
        std::printf("phone: refused %s: another phone is connected\n", peer(wsi).c_str());
        std::fflush(stdout);
        // Closed with its reason as soon as it can be written, so that its page can say why; the deadline
        // from its opening still stands should that never happen.
        s->refused = true;
        lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, kPhoneHandshakeSeconds);
        lws_callback_on_writable(wsi);
        return 0;
    }
    s->phone = true;
    s->heardMs = steadyMs();
    lws_set_timer_usecs(wsi, LWS_SET_TIMER_USEC_CANCEL);
    // A phone that goes silent (its screen locked) is let go, so that another can take over.
    lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, kPhoneSilentSeconds);
    std::printf("phone: connected from %s\n", peer(wsi).c_str());
    std::fflush(stdout);
    return 0;
}

int PhoneServer::Impl::onSocketWritable(struct lws* wsi, Session* s) {
    if (!s->refused) return 0;
    char why[] = "another phone is connected";
    lws_close_reason(wsi, LWS_CLOSE_STATUS_POLICY_VIOLATION, reinterpret_cast<unsigned char*>(why), sizeof why - 1);
    return -1;
}

int PhoneServer::Impl::onMessage(struct lws* wsi, Session* s, void* in, size_t len) {
    if (!s->phone) return s->refused ? 0 : -1;
    s->heardMs = steadyMs();
    lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, kPhoneSilentSeconds);
    if (lws_frame_is_binary(wsi) || s->length + len > kMaxMessage) s->overflow = true;
    else std::memcpy(s->message + s->length, in, len), s->length += len;
    if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0) return 0;
    if (s->overflow) board.message("", 0);  // counted as malformed
    else board.message(s->message, s->length);
    s->length = 0;
    s->overflow = false;
    return 0;
}

int PhoneServer::Impl::onSocketClosed(Session* s) {
    if (!s || !s->phone) return 0;
    s->phone = false;
    board.disconnect();
    if (steadyMs() - s->heardMs >= kPhoneSilentSeconds * 1000u)
        std::printf("phone: silent for %d s, so let go (another phone may connect); the board eases back to level\n",
                    kPhoneSilentSeconds);
    else
        std::printf("phone: disconnected; the board eases back to level\n");
    std::fflush(stdout);
    return 0;
}

std::string LogLimiter::take(const std::string& line, uint64_t ms) {
    if (line == last_) {
        ++held_;
        if (ms - printedMs_ < 1000) return {};
        printedMs_ = ms;
        return flush();
    }
    std::string out = flush();
    last_ = line;
    printedMs_ = ms;
    return out + line;
}

std::string LogLimiter::flush() {
    if (held_ == 0) return {};
    std::string out = "phone server: (the line above " + std::to_string(held_) + " more time" + (held_ == 1 ? "" : "s") + ")\n";
    held_ = 0;
    return out;
}

std::vector<std::string> networkAddresses(bool withLoopback) {
    std::vector<std::string> out;
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (struct ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (!withLoopback && (i->ifa_flags & IFF_LOOPBACK))) continue;
        char text[INET_ADDRSTRLEN];
        const auto* sin = reinterpret_cast<const struct sockaddr_in*>(i->ifa_addr);
        if (::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) out.emplace_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

PhoneServer::PhoneServer(PhoneBoard& board) : impl_(std::make_unique<Impl>(board)) {}
PhoneServer::~PhoneServer() { stop(); }

bool PhoneServer::start(const PhoneServerOptions& options, std::string& error) {
    Impl& m = *impl_;
    m.addresses = options.addresses.empty() ? networkAddresses() : options.addresses;
    const std::vector<std::string>& addresses = m.addresses;
    if (addresses.empty()) {
        error = "--tilt phone: this machine has no network address for a phone to reach (no IPv4 interface is up "
                "besides loopback)";
        return false;
    }
    if (!options.addresses.empty()) {
        const std::vector<std::string> mine = networkAddresses(true);
        for (const std::string& a : addresses) {
            struct in_addr probe;
            if (::inet_pton(AF_INET, a.c_str(), &probe) != 1) {
                error = "--phone-address: '" + replay::shown(a) + "' is not an IPv4 address";
                return false;
            }
            // Listening there would fail quietly: a phone would be shown an address nobody answers.
            if (std::find(mine.begin(), mine.end(), a) == mine.end()) {
                std::string list;
                for (const std::string& own : mine) list += (list.empty() ? "" : ", ") + own;
                error = "--phone-address: " + a + " is not an address of this machine (its addresses: " +
                        (list.empty() ? "none" : list) + ")";
                return false;
            }
        }
    }
    // A reset (F5) starts the player over; the phone's address stays the same.
    const char* kept = std::getenv("POKITTO_PHONE_TOKEN");
    m.token = kept && std::strlen(kept) == 2 * kTokenBytes &&
                      std::strspn(kept, "0123456789ABCDEF") == 2 * kTokenBytes
                  ? std::string(kept)
                  : hexToken();
    ::setenv("POKITTO_PHONE_TOKEN", m.token.c_str(), 1);
    if (m.token.empty()) {
        error = "--tilt phone: no random numbers for the session's token";
        return false;
    }
    ConfigFolder folder;
    if (!options.certDir.empty()) {
        folder.path = options.certDir;
        size_t slash = folder.path.find_last_of('/');
        folder.root = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.path.substr(0, slash);
        folder.from = "the certificate's folder";
    } else if (!configDirectory(folder, error)) {
        error = "--tilt phone: " + error;
        return false;
    }
    if (int taken = takenPort(addresses, options.port, error); taken) return false;
    if (!ensureCertificate(folder, addresses, m.cert, error)) {
        error = "--tilt phone: " + error;
        return false;
    }
    m.page.assign(reinterpret_cast<const char*>(kPhonePage), kPhonePage_size);
    const std::string mark = "@FINGERPRINT@";
    if (size_t at = m.page.find(mark); at != std::string::npos) m.page.replace(at, mark.size(), m.cert.fingerprint);

    lws_set_log_level(LLL_ERR, logLine);
    struct lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    info.user = &m;
    // The library's table of descriptors, sized for the listening sockets and the connections (its wake-up
    // descriptor aside): full, it stops accepting until one closes. By default it takes as many as the
    // process may open, and serves each idle one.
    info.fd_limit_per_thread = static_cast<unsigned>(addresses.size()) + kPhoneMaxConnections;
    m.context = lws_create_context(&info);
    if (!m.context) {
        error = "--tilt phone: cannot start the server";
        return false;
    }
    int port = options.port;
    for (const std::string& a : addresses) {
        struct lws_context_creation_info v;
        std::memset(&v, 0, sizeof v);
        v.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_DISABLE_IPV6;  // TLS on this vhost too
        v.vhost_name = a.c_str();
        v.iface = a.c_str();
        v.port = port;
        v.protocols = kProtocols;
        v.ssl_cert_filepath = m.cert.certPath.c_str();
        v.ssl_private_key_filepath = m.cert.keyPath.c_str();
        v.alpn = "http/1.1";
        // Nothing waits long for a peer that says nothing: the TLS handshake, the request, an idle keep-alive.
        v.timeout_secs = kPhoneHandshakeSeconds;
        v.timeout_secs_ah_idle = kPhoneHandshakeSeconds;
        v.keepalive_timeout = kPhoneHandshakeSeconds;
        // A phone that drops off the network without closing is noticed within about 20 s.
        v.ka_time = 10;
        v.ka_probes = 3;
        v.ka_interval = 3;
        struct lws_vhost* vhost = lws_create_vhost(m.context, &v);
        if (!vhost || lws_get_vhost_listen_port(vhost) <= 0) {
            // The port and the key were found usable just before: what the library said is above.
            error = "--tilt phone: cannot listen on " + a + ":" + std::to_string(port) +
                    " (the server's lines above say why)";
            lws_context_destroy(m.context);
            m.context = nullptr;
            return false;
        }
        port = lws_get_vhost_listen_port(vhost);
        m.urls.push_back("https://" + a + ":" + std::to_string(port) + "/" + m.token + "/");
    }
    m.stopping = false;
    m.thread = std::thread([&m] {
        while (!m.stopping.load()) {
            lws_service(m.context, 0);
            if (acceptStarved.exchange(false)) {
                // Out of descriptors: the waiting peer is tried again in a while, not at once.
                std::unique_lock<std::mutex> lock(m.sleepMutex);
                m.wake.wait_for(lock, std::chrono::milliseconds(250), [&m] { return m.stopping.load(); });
            }
        }
    });
    return true;
}

void PhoneServer::stop() {
    Impl& m = *impl_;
    if (!m.context) return;
    {
        std::lock_guard<std::mutex> lock(m.sleepMutex);
        m.stopping = true;
    }
    m.wake.notify_all();
    lws_cancel_service(m.context);
    if (m.thread.joinable()) m.thread.join();
    lws_context_destroy(m.context);
    m.context = nullptr;
    std::string held;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        held = logLimiter.flush();
    }
    if (!held.empty()) std::fputs(held.c_str(), stderr);
}

const std::vector<std::string>& PhoneServer::urls() const { return impl_->urls; }
std::string PhoneServer::fingerprint() const { return impl_->cert.fingerprint; }
std::string PhoneServer::certPath() const { return impl_->cert.certPath; }
bool PhoneServer::certMade() const { return impl_->cert.made; }
std::string PhoneServer::certRemade() const { return impl_->cert.remade; }

}  // namespace host
