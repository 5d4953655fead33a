#include "Outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace replay {

namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::function<void(const std::string&)>& notes() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

void note(const std::string& text) {
    if (notes()) notes()(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

// The process number in a leftover's name: "BASE.PID.partial" or "BASE.PID.K.partial", or the hidden
// "\.BASE.PID.N.tmp" of earlier versions; 0 when `entry` is none of them.
long leftoverPid(const std::string& entry, const std::string& base, bool& hidden) {
    auto digits = [](const std::string& s, size_t from, size_t to) {
        if (to <= from) return false;
        for (size_t i = from; i < to; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        return true;
    };
    const std::string partial = ".partial";
    if (entry.size() > base.size() + 1 + partial.size() && entry.compare(0, base.size() + 1, base + ".") == 0 &&
        entry.compare(entry.size() - partial.size(), partial.size(), partial) == 0) {
        size_t from = base.size() + 1, to = entry.size() - partial.size();
        size_t dot = entry.find('.', from);
        if (dot >= to ? !digits(entry, from, to) : !digits(entry, from, dot) || !digits(entry, dot + 1, to)) return 0;
        hidden = false;
        return std::atol(entry.c_str() + from);
    }
    const std::string head = "." + base + ".", tmp = ".tmp";
    if (entry.size() > head.size() + tmp.size() && entry.compare(0, head.size(), head) == 0 &&
        entry.compare(entry.size() - tmp.size(), tmp.size(), tmp) == 0) {
        size_t dot = entry.find('.', head.size());
        if (dot == std::string::npos || !digits(entry, head.size(), dot) || !digits(entry, dot + 1, entry.size() - tmp.size()))
            return 0;
        hidden = true;
        return std::atol(entry.c_str() + head.size());
    }
    return 0;
}

// The temporaries this process holds: its own lock on them must not read as another run's.
std::set<std::string>& ours() {
    static std::set<std::string> held;
    return held;
}

// Destinations claimed before they are opened, by target: each a locked temporary.
struct Claim {
    int fd;
    std::string temp;
};
std::map<std::string, Claim>& claims() {
    static std::map<std::string, Claim> held;
    return held;
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// Another live run's temporary of `target`, by its lock; leftovers of runs that were cut off (their lock
// is free, whatever process has their number now) are removed, or for a session kept and named.
struct Writer {
    long pid = 0;
    std::string temp;
};
Writer sweep(const std::string& target, const std::string& what, bool tidy) {
    const std::string folder = folderOf(target), base = baseOf(target);
    Writer live;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return live;
    while (dirent* e = ::readdir(dir)) {
        std::string entry = e->d_name;
        bool hidden = false;
        long pid = leftoverPid(entry, base, hidden);
        // Spelt as this run spells its own temporaries: the target's name with the suffix.
        std::string path = target.substr(0, target.size() - base.size()) + entry;
        if (pid <= 0 || ours().count(path)) continue;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK && live.pid == 0) live = {pid, path};
        } else if (!tidy) {
        } else if (what == "session" && !hidden) {
            note("note: " + path + " is a session that a run cut off left; it replays up to where it stopped (" +
                 "rename it to keep it)");
        } else if (::unlink(path.c_str()) == 0) {
            note("note: removed " + path + ", the unfinished " + what + " of a run that was cut off");
        }
        ::close(fd);
    }
    ::closedir(dir);
    return live;
}

void releaseAtExit() { releaseClaims(); }

// The replacement keeps the mode, owner and group of the file it replaces (a private session stays
// private); a new file gets 0666 less the umask, as any new file does.
bool takeOver(int fd, const std::string& target, const std::string& what, const std::string& path, int& err) {
    struct stat st{};
    if (::stat(target.c_str(), &st) != 0) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) return err = errno, false;
        return true;
    }
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            int why = errno;
            // The group alone may still be kept (a group the runner is in).
            bool group = st.st_gid != ::getegid() && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0;
            note("note: " + what + " " + path + " belonged to user " + std::to_string(st.st_uid) + ", group " +
                 std::to_string(st.st_gid) + "; the new file is this run's user's" +
                 (group ? " (its group kept)" : "") + ": cannot set its owner (" + std::strerror(why) + ")");
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(fd, st.st_mode & 07777) != 0) return err = errno, false;
    return true;
}

bool claimTarget(const std::string& target, const std::string& path, const std::string& what, std::string& error) {
    if (claims().count(target)) return true;
    Writer other = sweep(target, what, true);
    auto refuse = [&](const Writer& w) {
        error = "cannot write " + what + " " + path + ": another run (PID " + std::to_string(w.pid) +
                ") is writing it, into " + w.temp;
        return false;
    };
    if (other.pid) return refuse(other);
    // One name per process and destination; a kept leftover with this process's number (a container
    // gives numbers again) is stepped round.
    const std::string stem = target + "." + std::to_string(::getpid());
    std::string temp = stem + ".partial";
    for (int k = 1; k < 100; ++k) {
        struct stat st{};
        if (::lstat(temp.c_str(), &st) != 0) break;
        temp = stem + "." + std::to_string(k) + ".partial";
    }
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 3; ++tries) {
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "cannot write " + what + " " + path + ": " + temp + ": " + std::strerror(errno);
            return false;
        }
        // Held while this run lives: a later run knows a leftover by its free lock. Between the open and
        // the lock another run's sweep may take it for a leftover (the wait is for that sweep's moment)
        // and remove it: made again then.
        struct stat held{}, named{};
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            error = "cannot write " + what + " " + path + ": " + temp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        if (::fstat(fd, &held) != 0 || ::lstat(temp.c_str(), &named) != 0 || named.st_ino != held.st_ino ||
            named.st_dev != held.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    int err = 0;
    if (fd < 0 || !takeOver(fd, target, what, path, err)) {
        if (err == 0) err = fd < 0 ? EAGAIN : errno;
        if (fd >= 0) ::close(fd), ::unlink(temp.c_str());
        error = "cannot write " + what + " " + path + ": " + temp + ": " + std::strerror(err);
        return false;
    }
    ours().insert(temp);
    // Two runs that started together each see the other's temporary now.
    other = sweep(target, what, false);
    if (other.pid) {
        ours().erase(temp);
        ::close(fd);
        ::unlink(temp.c_str());
        return refuse(other);
    }
    static bool registered = false;
    if (!registered) registered = std::atexit(releaseAtExit) == 0;
    claims()[target] = {fd, temp};
    return true;
}

}  // namespace

void setOutputNotes(std::function<void(const std::string&)> sink) { notes() = std::move(sink); }

bool checkFolder(const std::string& path, std::string& error) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = path + ": not a folder";
        return false;
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool resolveOutput(const std::string& path, std::string& target, std::string& error) {
    if (path.empty() || path.back() == '/') {
        error = (path.empty() ? std::string("an empty path") : path) + ": not a file name";
        return false;
    }
    // What the path names in the end, magic links (/dev/stdout on a pipe) included.
    struct stat named{};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        error = path + ": " + kindOf(named.st_mode) +
                (S_ISFIFO(named.st_mode) || S_ISSOCK(named.st_mode)
                     ? ", not a file: an output is written whole and put in place, so give a file name"
                     : ", refusing to replace it");
        return false;
    }
    target = path;
    // Follow a chain of symlinks to the file they name, even one that does not exist yet.
    for (int hops = 0;; ++hops) {
        struct stat st{};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = target + ": " + std::strerror(errno);
                return false;
            }
            break;
        }
        if (S_ISREG(st.st_mode)) break;
        if (!S_ISLNK(st.st_mode)) {
            error = target + ": " + kindOf(st.st_mode) + ", refusing to replace it";
            return false;
        }
        if (hops == 40) {
            error = path + ": " + std::strerror(ELOOP);
            return false;
        }
        char link[PATH_MAX];
        ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
        if (n < 0) {
            error = target + ": " + std::strerror(errno);
            return false;
        }
        std::string to(link, static_cast<size_t>(n));
        target = to.front() == '/' ? to : folderOf(target) + "/" + to;
    }
    std::string why;
    if (!checkFolder(folderOf(target), why)) {
        error = path + ": cannot create files in " + why;
        return false;
    }
    return true;
}

std::string OutputFile::failure(const std::string& doing, int err) const {
    return doing + " " + what_ + " " + path_ + ": " + std::strerror(err);
}

bool OutputFile::open(const std::string& path, const std::string& what, std::string& error) {
    discard();
    what_ = what;
    path_ = path;
    std::string why;
    if (!resolveOutput(path, target_, why)) {
        error = "cannot write " + what + " " + why;
        return false;
    }
    if (!claimTarget(target_, path, what, error)) return false;
    Claim claim = claims()[target_];
    claims().erase(target_);
    fd_ = claim.fd;
    temp_ = claim.temp;
    return true;
}

bool claimOutput(const std::string& path, const std::string& what, std::string& error) {
    std::string target, why;
    if (!resolveOutput(path, target, why)) {
        error = "cannot write " + what + " " + why;
        return false;
    }
    return claimTarget(target, path, what, error);
}

void releaseClaims() {
    for (auto& [target, claim] : claims()) {
        ::close(claim.fd);
        ::unlink(claim.temp.c_str());
        ours().erase(claim.temp);
    }
    claims().clear();
}

bool OutputFile::write(const void* data, size_t n, std::string& error) {
    return writeAll(data, n, nullptr, error);
}

bool OutputFile::writeAt(uint64_t offset, const void* data, size_t n, std::string& error) {
    return writeAll(data, n, &offset, error);
}

// At the file position, or at *offset when given; short writes and interruptions go round again.
bool OutputFile::writeAll(const void* data, size_t n, uint64_t* offset, std::string& error) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = offset ? ::pwrite(fd_, p, n, static_cast<off_t>(*offset)) : ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = failure("writing", w < 0 ? errno : EIO);
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        if (offset) *offset += static_cast<uint64_t>(w);
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (fd_ < 0) {
        error = "cannot write " + what_ + " " + path_ + ": not open";
        return false;
    }
    // Delayed write errors (a full disk, a network folder) show at fsync or close, not at write.
    int err = ::fsync(fd_) != 0 && errno != EINVAL ? errno : 0;
    if (::close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    if (err == 0 && std::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    ours().erase(temp_);
    if (err != 0) {
        error = failure("writing", err);
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    ours().erase(temp_);
    temp_.clear();
}

}  // namespace replay
