// Reading script files: every line checked before the first event is given, then read again as a stream;
// the cost linear in the file's length however long its lines, a file that changes while it is read
// refused, and what a pipe or device gives bounded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Script.h"
#include "ScriptLines.h"

namespace replay {

namespace {

// What a pipe or a device may give: it is held whole, since it can be read only once.
constexpr std::size_t kMaxHeld = std::size_t{256} << 20;

bool sameStamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

// Lines of a file, read a chunk at a time.
struct ScriptFile::Lines {
    int fd = -1;
    // The file as it was when opened: a write to it changes its size or its times, which every chunk
    // read compares, the read that finds the end included.
    struct stat stamp{};
    std::string buffer;
    std::size_t at = 0;
    std::size_t scanned = 0;  // from `at`, the bytes known to hold no line end: each byte is looked at once
    bool ended = false, first = true, changed = false;
    int err = 0;

    // The next line without its end, `lineEnded` when one followed; false at the end of the file, on a read
    // error (`err`) or when the file changed (`changed`).
    bool next(std::string_view& line, bool& lineEnded) {
        for (;;) {
            std::string_view rest(buffer.data() + at, buffer.size() - at);
            std::size_t end = rest.find_first_of("\r\n", scanned);
            // A CR at the end of what was read may be the first half of a CRLF.
            if (end != std::string_view::npos && (rest[end] == '\n' || end + 1 < rest.size() || ended)) {
                line = rest.substr(0, end);
                at += end + (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1);
                scanned = 0;
                lineEnded = true;
                return true;
            }
            scanned = end == std::string_view::npos ? rest.size() : end;
            if (ended) {
                if (rest.empty()) return false;
                line = rest;
                at = buffer.size();
                scanned = 0;
                lineEnded = false;
                return true;
            }
            buffer.erase(0, at);
            at = 0;
            char chunk[65536];
            ssize_t n;
            while ((n = ::read(fd, chunk, sizeof chunk)) < 0 && errno == EINTR) {
            }
            if (n < 0) {
                err = errno;
                return false;
            }
            struct stat now{};
            if (::fstat(fd, &now) != 0 || !sameStamp(now, stamp)) {
                changed = true;
                return false;
            }
            if (n == 0) ended = true;
            buffer.append(chunk, static_cast<std::size_t>(n));
            if (first && (buffer.size() >= kBom.size() || ended)) {
                first = false;
                if (std::string_view(buffer).substr(0, kBom.size()) == kBom) {
                    buffer.erase(0, kBom.size());
                    scanned = 0;
                }
            }
        }
    }
};

ScriptFile::ScriptFile() = default;
ScriptFile::~ScriptFile() { close(); }

void ScriptFile::close() {
    if (lines_ && lines_->fd >= 0) ::close(lines_->fd);
    lines_.reset();
    held_.reset();
}

bool ScriptFile::open(const std::string& path, std::string& error) {
    close();
    path_ = path;
    header_ = Script{};
    failure_.clear();
    auto cannot = [&](const std::string& why) {
        error = "cannot read " + path + ": " + why;
        close();
        return false;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return cannot(std::strerror(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return cannot(std::strerror(err));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return cannot("a folder, not a script");
    }
    lines_ = std::make_unique<Lines>();
    lines_->fd = fd;
    lines_->stamp = st;
    if (!S_ISREG(st.st_mode)) {
        // A pipe or device is read once: held whole, up to a bound (/dev/zero never ends).
        std::string text;
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return cannot(std::strerror(errno));
            if (n == 0) break;
            if (text.size() + static_cast<std::size_t>(n) > kMaxHeld)
                return cannot("more than " + std::to_string(kMaxHeld >> 20) +
                              " MB from a pipe or device, which is held whole; save it to a file to play it");
            text.append(chunk, static_cast<std::size_t>(n));
        }
        held_ = std::make_unique<Script>();
        if (!parseScript(text, path, *held_, error)) return close(), false;
        header_ = *held_;
        header_.events.clear();
        next_ = 0;
        return true;
    }
    // Every line is checked before the first event is given, so that a fault is found before the run.
    LineParser parser(path, header_, error);
    ScriptEvent ev, beyond;
    bool haveBeyond = false;
    uint64_t lastBeforeHeader = 0;
    bool anyBeforeHeader = false;
    std::string_view line;
    bool ended = false;
    while (lines_->next(line, ended)) {
        bool got = false;
        if (!parser.line(line, ended, ev, got)) return close(), false;
        if (!got) continue;
        if (header_.headerLine == 0) {
            anyBeforeHeader = true;
            lastBeforeHeader = ev.frame;
        } else if (!haveBeyond && header_.frames && ev.frame >= *header_.frames) {
            beyond = ev;
            haveBeyond = true;
        }
    }
    if (lines_->err) return cannot(std::strerror(lines_->err));
    if (lines_->changed) return cannot("it changed while it was read");
    if (header_.frames && anyBeforeHeader && lastBeforeHeader >= *header_.frames) {
        // An event before the header is past its end (lines are in frame order): find the first.
        if (!rewind(error)) return false;
        while (next(ev) && ev.frame < *header_.frames) {
        }
        return parser.beyondLast(ev), close(), false;
    }
    if (haveBeyond) return parser.beyondLast(beyond), close(), false;
    return rewind(error);
}

bool ScriptFile::rewind(std::string& error) {
    if (held_) {
        next_ = 0;
        return true;
    }
    if (!lines_ || ::lseek(lines_->fd, 0, SEEK_SET) != 0) {
        error = "cannot read " + path_ + ": " + std::strerror(lines_ ? errno : EBADF);
        return false;
    }
    Lines fresh;
    fresh.fd = lines_->fd;
    fresh.stamp = lines_->stamp;
    *lines_ = std::move(fresh);
    scan_ = Script{};
    parser_ = std::make_unique<LineParserState>();
    return true;
}

bool ScriptFile::next(ScriptEvent& ev) {
    if (held_) {
        if (next_ >= held_->events.size()) return false;
        ev = held_->events[next_++];
        return true;
    }
    if (!lines_ || !parser_ || !failure_.empty()) return false;
    LineParser parser(path_, scan_, parser_->error);
    parser.number = parser_->number;
    parser.any = parser_->any;
    parser.lastFrame = parser_->lastFrame;
    std::string_view line;
    bool got = false, ok = true, ended = false;
    while (ok && !got && lines_->next(line, ended)) ok = parser.line(line, ended, ev, got);
    parser_->number = parser.number;
    parser_->any = parser.any;
    parser_->lastFrame = parser.lastFrame;
    const std::string changed = path_ + " changed while it was read: what played is not the script that was checked";
    if (!ok) {
        failure_ = parser_->error + " (the script changed while it was read)";
        return false;
    }
    if (got) return true;
    if (lines_->err) failure_ = "cannot read " + path_ + ": " + std::strerror(lines_->err);
    else if (lines_->changed) failure_ = changed;
    return false;
}

bool readScript(const std::string& path, Script& out, std::string& error) {
    ScriptFile file;
    if (!file.open(path, error)) return false;
    out = file.header();
    for (ScriptEvent ev; file.next(ev);) out.events.push_back(std::move(ev));
    if (!file.failure().empty()) return error = file.failure(), false;
    return true;
}

}  // namespace replay
