#include "recording/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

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

}  // namespace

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
    const std::string stem = folderOf(target_) + "/." + baseOf(target_) + "." + std::to_string(::getpid()) + ".";
    for (int n = 0; n < 100; ++n) {
        temp_ = stem + std::to_string(n) + ".tmp";
        // 0666 less the umask, as any new file gets.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error = failure("cannot write", errno);
        temp_.clear();
        return false;
    }
    return true;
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
    temp_.clear();
}

}  // namespace host
