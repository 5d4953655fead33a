/*
 * Writes an output into a temporary beside its destination, which commit() renames into place, so
 * that until then the destination stays as it was. open() resolves symlinks, sweeps what dead runs
 * left, then creates and locks the temporary; write() and writeAt() fill it; commit() or discard()
 * ends it. fd_ and temp_ carry the state between these calls: fd_ below 0 means not open, an empty
 * temp_ means nothing to unlink. Failures return false with a message, while notes about leftovers
 * go to the sink of setOutputNotes(), or to stderr without one.
 */
#include "recording/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// A bare name gives "." and "/x" gives "/", never an empty string, so the result can go straight
// to stat() and opendir().
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A function-local static is built on first use, so the sink exists whatever order other statics
// are initialised in.
std::function<void(const std::string&)>& notes() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

void note(const std::string& text) {
    if (notes()) notes()(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

// The process number in a leftover's name: "BASE.PID.partial", or the hidden "\.BASE.PID.N.tmp" of
// earlier versions; 0 when `entry` is neither.
long leftoverPid(const std::string& entry, const std::string& base, bool& hidden) {
    auto digits = [](const std::string& s, size_t from, size_t to) {
        if (to <= from) return false;
        for (size_t i = from; i < to; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        return true;
    };
    const std::string partial = ".partial";
    // For base "a.gif", "a.gif.12.partial" has 16 characters, more than 5 + 1 + 8, and its digits
    // at 6 and 7 give 12. The size test comes first because the subtraction after it would
    // otherwise wrap.
    if (entry.size() > base.size() + 1 + partial.size() && entry.compare(0, base.size() + 1, base + ".") == 0 &&
        entry.compare(entry.size() - partial.size(), partial.size(), partial) == 0 &&
        digits(entry, base.size() + 1, entry.size() - partial.size())) {
        hidden = false;
        return std::atol(entry.c_str() + base.size() + 1);
    }
    const std::string head = "." + base + ".", tmp = ".tmp";
    if (entry.size() > head.size() + tmp.size() && entry.compare(0, head.size(), head) == 0 &&
        entry.compare(entry.size() - tmp.size(), tmp.size(), tmp) == 0) {
        // In ".a.gif.12.tmp" the dot found is that of ".tmp", which leaves the second number
        // empty, and digits() refuses it.
        size_t dot = entry.find('.', head.size());
        if (dot == std::string::npos || !digits(entry, head.size(), dot) || !digits(entry, dot + 1, entry.size() - tmp.size()))
            return 0;
        hidden = true;
        return std::atol(entry.c_str() + head.size());
    }
    return 0;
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
    // Creating and renaming entries takes both write and search permission on the folder; read
    // permission is not asked for.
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
            error = target + (S_ISDIR(st.st_mode) ? ": a folder" : ": not a regular file") +
                    ", refusing to replace it";
            return false;
        }
        // Forty links are followed and a forty-first is refused, since a cycle would otherwise
        // never end.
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
        // readlink() adds no terminator, so the length has to come from n.
        std::string to(link, static_cast<size_t>(n));
        // A relative link counts from the folder that holds it: "/a/b" pointing to "c" gives
        // "/a/c".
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
    // Reopening first drops an unfinished temporary, while fd_ and temp_ still name it.
    discard();
    what_ = what;
    path_ = path;
    std::string why;
    if (!resolveOutput(path, target_, why)) {
        error = "cannot write " + what + " " + why;
        return false;
    }
    sweepLeftovers();
    // The replacement keeps the mode of the file it replaces (a private session stays private); a new
    // file gets 0666 less the umask, as any new file does. Until then the temporary is the owner's only.
    mode_t mode;
    struct stat st{};
    if (::stat(target_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once; 022 gives a new
        // file 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // Visible, and one per process and destination: the player opens each destination once.
    temp_ = target_ + "." + std::to_string(::getpid()) + ".partial";
    // A dead run's, with this process's number (the sweep leaves those alone); a session's stays.
    if (what_ != "session") ::unlink(temp_.c_str());
    // O_EXCL makes an existing file of this name an error, so a session left under the same
    // process number is not written over.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error = failure("cannot write", errno);
        // Cleared so that a later discard() cannot unlink a file this object did not create.
        temp_.clear();
        return false;
    }
    // Held while this run lives: a later run knows a leftover by its free lock.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || ::fchmod(fd_, mode) != 0) {
        error = failure("cannot write", errno);
        discard();
        return false;
    }
    return true;
}

void OutputFile::sweepLeftovers() const {
    const std::string folder = folderOf(target_), base = baseOf(target_);
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be listed only means no sweep; open() goes on.
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        std::string entry = e->d_name;
        bool hidden = false;
        long pid = leftoverPid(entry, base, hidden);
        if (pid <= 0 || pid == ::getpid()) continue;
        std::string path = folder + "/" + entry;
        // O_NONBLOCK keeps a FIFO with a matching name from blocking the open; fstat() then rules
        // out whatever is not a regular file.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st{};
        // Dead takes both a free lock and no process of that number. Signal 0 only probes, and
        // EPERM means the process exists, so ESRCH alone counts as gone.
        bool dead = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                    ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        if (dead && what_ == "session" && !hidden) {
            note("note: " + path + " is a session that a run cut off left; it replays up to where it stopped (" +
                 "rename it to keep it)");
        } else if (dead) {
            if (::unlink(path.c_str()) == 0)
                note("note: removed " + path + ", the unfinished " + what_ + " of a run that was cut off");
        }
        ::close(fd);
    }
    ::closedir(dir);
}

bool OutputFile::write(const void* data, size_t n, std::string& error) {
    return writeAll(data, n, nullptr, error);
}

// pwrite() leaves the file position alone, so a header can be rewritten at 0 between appends.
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
            // A write that returns 0 sets no errno, so EIO stands in for it.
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
    // Cleared even when close() failed, so that discard() cannot close the same number again.
    fd_ = -1;
    // Reached with err still 0 only after a clean sync and close; otherwise the old destination
    // stays.
    if (err == 0 && std::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        error = failure("writing", err);
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    return true;
}

// Harmless before open(), when repeated and after commit(), because each half acts only on what is
// still held.
void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace host
