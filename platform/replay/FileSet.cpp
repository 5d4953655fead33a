#include "FileSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Outputs.h"

namespace replay {

namespace {

// Who a file is: its device and inode, or for one not made yet its folder's and its name.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;  // empty for a file that exists
    bool operator==(const Identity& o) const { return dev == o.dev && ino == o.ino && name == o.name; }
};

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool identify(const std::string& path, bool mayBeNew, Identity& id, std::string& error) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        id = {st.st_dev, st.st_ino, {}};
        return true;
    }
    if (errno != ENOENT || !mayBeNew) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string folder = folderOf(path);
    if (::stat(folder.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    size_t slash = path.rfind('/');
    id = {st.st_dev, st.st_ino, slash == std::string::npos ? path : path.substr(slash + 1)};
    return true;
}

const char* roleWord(int role) { return role == 0 ? "input" : role == 1 ? "output" : "forwarded serial"; }

}  // namespace

void RunFiles::input(const std::string& option, const std::string& path) {
    if (!path.empty() && path != "-") files_.push_back({Input, option, path, {}});
}
void RunFiles::output(const std::string& option, const std::string& path, const std::string& what) {
    if (path.empty()) return;
    // "--record-session" writes a session, "--dump" a dump.
    std::string kind = what;
    if (kind.empty()) kind = option == "--record-session" ? "session" : option.substr(option.rfind('-') + 1);
    if (kind == "png" || kind == "gif") kind = kind == "png" ? "PNG" : "GIF";
    files_.push_back({Output, option, path, kind});
}
void RunFiles::forward(const std::string& option, const std::string& path) {
    if (!path.empty()) files_.push_back({Forward, option, path, {}});
}

bool RunFiles::check(std::string& error) const {
    std::vector<Identity> ids(files_.size());
    std::vector<bool> known(files_.size(), false);
    for (size_t i = 0; i < files_.size(); ++i) {
        const File& f = files_[i];
        std::string why;
        if (f.role == Output) {
            std::string target;
            if (!resolveOutput(f.path, target, why)) {
                error = "cannot write " + why;
                return false;
            }
            if (!identify(target, true, ids[i], why)) {
                error = "cannot write " + why;
                return false;
            }
            known[i] = true;
        } else if (f.role == Forward) {
            struct stat st{};
            if (::stat(f.path.c_str(), &st) != 0) {
                error = f.option + ": cannot open " + f.path + ": " + std::strerror(errno);
                return false;
            }
            if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
                error = f.option + ": " + f.path + " is " + (S_ISDIR(st.st_mode) ? "a folder" : "a file") +
                        ", not a serial port, terminal or FIFO; refusing to write board lines into it";
                return false;
            }
            ids[i] = {st.st_dev, st.st_ino, {}};
            known[i] = true;
        } else {
            // An input that cannot be found is reported where it is read; here it only must not be written.
            known[i] = identify(f.path, false, ids[i], why);
        }
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        if (!known[i] || files_[i].role == Input) continue;
        for (size_t j = 0; j < files_.size(); ++j) {
            if (j == i || !known[j] || !(ids[i] == ids[j])) continue;
            // Two inputs may share a file; an output or forward may share with nothing.
            if (j > i && files_[j].role != Input) {
                error = files_[i].option + " " + files_[i].path + " and " + files_[j].option + " " + files_[j].path +
                        " are the same file; give each " + roleWord(files_[i].role) + " a file of its own";
                return false;
            }
            if (files_[j].role == Input) {
                error = files_[i].option + " " + files_[i].path + " is the " + files_[j].option + " file " +
                        files_[j].path + "; refusing to write over an input";
                return false;
            }
        }
    }
    // Each output taken for this run: one that another live run writes is refused now, at start-up.
    for (const File& f : files_)
        if (f.role == Output && !claimOutput(f.path, f.what, error)) return false;
    return true;
}

void holdStandardFds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open() takes the lowest free number: this one.
        int got = ::open("/dev/null", O_RDWR);
        if (got >= 0 && got != fd) ::close(got);
    }
}

}  // namespace replay
