// Files a run writes (dumps, sessions, pictures, GIFs, the rig's reports). Each is written to a temporary
// file in the destination's folder, "NAME.PID.partial", and renamed over it only when complete, so a reader
// never sees half a file and a failed or abandoned write leaves the old file (or none) and nothing else.
// The destination must be a regular file or not exist yet; a symlink is followed to its target, which is
// what gets replaced, and keeps its mode, owner and group (a note says so where the owner cannot be set).
// A device, pipe or folder is refused rather than replaced.
// One writer a destination: the temporary is locked while its run lives, and a destination whose
// temporary another run holds locked is refused, naming that run. A temporary whose lock is free is a
// leftover of a run cut off (SIGKILL, a crash, power), whatever process has its number now: the next run
// that writes the same destination removes it, or for a session, which holds what the board sent and
// replays up to where it stopped, keeps it and says so.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace replay {

// Where a write to `path` lands (symlinks followed), or false with the reason, errno text included.
bool resolveOutput(const std::string& path, std::string& target, std::string& error);

// A folder that files can be created in, or false with the reason.
bool checkFolder(const std::string& path, std::string& error);

// Takes the destination of `path` for this run before anything is written, as open() does: its temporary
// is made and locked, so that a run that starts later is refused. open() then writes into it. Claims
// never opened are removed at exit or by releaseClaims().
bool claimOutput(const std::string& path, const std::string& what, std::string& error);
void releaseClaims();

// Where notes about leftovers of dead runs go (standard error without one).
void setOutputNotes(std::function<void(const std::string&)> sink);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the destination and creates the temporary file; `what` names the file in messages ("dump").
    bool open(const std::string& path, const std::string& what, std::string& error);
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& tempPath() const { return temp_; }

    bool write(const void* data, size_t n, std::string& error);
    // Overwrites bytes already written, at `offset` from the start.
    bool writeAt(uint64_t offset, const void* data, size_t n, std::string& error);
    // Makes the file the destination; false (and the temporary removed) when anything failed.
    bool commit(std::string& error);
    // Drops what was written; the destination stays as it was.
    void discard();

private:
    bool writeAll(const void* data, size_t n, uint64_t* offset, std::string& error);
    std::string failure(const std::string& doing, int err) const;
    int fd_ = -1;
    std::string path_, target_, temp_, what_;
};

}  // namespace replay
