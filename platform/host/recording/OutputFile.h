// Files the player writes (dumps, sessions, pictures, GIFs). Each is written to a temporary file in the
// destination's folder, "NAME.PID.partial", and renamed over it only when complete, so a reader never
// sees half a file and a failed or abandoned write leaves the old file (or none) and nothing else behind.
// The destination must be a regular file or not exist yet; a symlink is followed to its target, which is
// what gets replaced, and keeps its mode. A device, FIFO or folder is refused rather than replaced.
// A run killed outright (SIGKILL, a crash, power) leaves its temporary: the next run that writes the same
// destination finds it (the dead run no longer holds its lock), removes it, or for a session, which holds
// what the board sent and replays up to where it stopped, keeps it and says so.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace host {

// Where a write to `path` lands (symlinks followed), or false with the reason, errno text included.
bool resolveOutput(const std::string& path, std::string& target, std::string& error);

// A folder that files can be created in, or false with the reason.
bool checkFolder(const std::string& path, std::string& error);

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
    void sweepLeftovers() const;
    int fd_ = -1;
    std::string path_, target_, temp_, what_;
};

}  // namespace host
