#include "recording/SessionRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Script.h"

namespace host {

namespace {
constexpr size_t kWriteChunk = 64 * 1024;
constexpr size_t kFramesWidth = 20;  // the digits of the largest frame count
// How often what was recorded reaches the file (and the header's length follows it): about a second,
// so a run cut off outright leaves a session that replays up to then.
constexpr uint64_t kWriteFrames = 59;
}  // namespace

SessionRecorder::SessionRecorder(std::string program, uint32_t seed, bool consoleRng, std::string command)
    : program_(std::move(program)), command_(command.empty() ? program_ : std::move(command)), seed_(seed),
      consoleRng_(consoleRng) {}

// The length comes last on the line, padded to a fixed width, so it can be written over in place. A
// session of no frame names no length (frames=0 would not replay).
std::string SessionRecorder::header(uint64_t frames) const {
    std::string count = frames ? "frames=" + std::to_string(frames) : std::string();
    std::string out = "# program=" + program_ + " seed=" + std::to_string(seed_) + (consoleRng_ ? " rng=console" : "") +
                      " " + count + std::string(kFramesWidth + 7 - count.size(), ' ') + "\n";
    return out;
}

bool SessionRecorder::open(const std::string& path, std::string& error) {
    if (!file_.open(path, "session", error)) return false;
    // Until the first second is written, the file claims the first frame.
    std::string head = header(1) + "# a recorded session: " + command_ + " --headless --script THIS_FILE replays it\n";
    if (!file_.write(head.data(), head.size(), error)) return false;
    written_ = frameStart_ = headerBytes_ = head.size();
    return true;
}

bool SessionRecorder::restart(const std::function<void()>& feed, std::string& error) {
    if (failed()) {
        error = error_;
        return false;
    }
    const uint64_t inFile = written_;
    // The whole session again, into memory: written_ counts from the header as if the file were empty.
    pending_.clear();
    partial_.clear();
    pins_ = 0;
    lastFrame_ = serialFrame_ = 0;
    written_ = frameStart_ = headerBytes_;
    fedFrames_ = 0;
    holding_ = true;
    feed();
    holding_ = false;
    // What the file holds and the new session share, to the last whole line: that much stays. Until the
    // cut the old header covers what is left; then the header grows to the new length before the lines
    // after the cut follow, so that a run killed at any moment leaves a session that replays.
    // (Read through a descriptor of its own: the file's is open for writing only. Unread, nothing is kept.)
    std::string old(static_cast<size_t>(inFile - headerBytes_), '\0');
    size_t got = 0;
    int in = ::open(file_.tempPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    while (in >= 0 && got < old.size()) {
        ssize_t n = ::pread(in, &old[got], old.size() - got, static_cast<off_t>(headerBytes_ + got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (in >= 0) ::close(in);
    size_t same = 0;
    while (same < got && same < pending_.size() && old[same] == pending_[same]) ++same;
    size_t keep = same;
    if (same < got) {
        size_t lineEnd = same ? old.rfind('\n', same - 1) : std::string::npos;
        keep = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    }
    const off_t cut = static_cast<off_t>(headerBytes_ + keep);
    if (::ftruncate(file_.fd(), cut) != 0 || ::lseek(file_.fd(), cut, SEEK_SET) != cut) {
        error = error_ = "cannot write session " + file_.tempPath() + ": " + std::strerror(errno);
        file_.discard();
        return false;
    }
    written_ = static_cast<uint64_t>(cut);
    pending_.erase(0, keep);
    writeUpTo(std::max<uint64_t>(fedFrames_, 1));
    if (failed()) {
        error = error_;
        return false;
    }
    return true;
}

void SessionRecorder::add(uint64_t frame, const std::string& line) {
    if (frame != lastFrame_) frameStart_ = written_ + pending_.size(), lastFrame_ = frame;
    pending_ += line;
    if (pending_.size() >= kWriteChunk && !holding_) writeUpTo(frame + 1);
}

void SessionRecorder::drain() {
    if (!file_.isOpen() || failed() || pending_.empty()) return;
    std::string why;
    if (!file_.write(pending_.data(), pending_.size(), why)) {
        error_ = why;
        file_.discard();
    }
    written_ += pending_.size();
    pending_.clear();
}

void SessionRecorder::flushSerial() {
    if (partial_.empty()) return;
    std::string bytes;
    bytes.swap(partial_);
    add(serialFrame_, replay::serialLine(serialFrame_, bytes));
}

void SessionRecorder::serial(uint64_t frame, const uint8_t* bytes, size_t n) {
    if (frame != serialFrame_) flushSerial();
    serialFrame_ = frame;
    // One script line per board line keeps the file readable; the bytes are the same either way.
    for (size_t i = 0; i < n; ++i) {
        partial_ += static_cast<char>(bytes[i]);
        if (bytes[i] == '\n') flushSerial();
    }
}

void SessionRecorder::buttons(uint64_t frame, uint8_t pins) {
    if (pins != pins_) {
        flushSerial();
        for (uint8_t b = 0; b < replay::kButtons; ++b) {
            uint8_t bit = static_cast<uint8_t>(1u << b);
            if ((pins ^ pins_) & bit) add(frame, replay::buttonLine(frame, (pins & bit) != 0, b));
        }
        pins_ = pins;
    }
    fedFrames_ = std::max(fedFrames_, frame + 1);
    writeThrough(frame);
}

// Frame `frame` is refreshing: every line of it and before is known (its buttons included; bytes that
// come later are the next frame's). The header grows first, then the lines follow, so that at any
// moment the header covers every line in the file.
void SessionRecorder::writeThrough(uint64_t frame) {
    if (!holding_ && frame >= writtenFrame_ + kWriteFrames) writeUpTo(frame + 1);
}

void SessionRecorder::writeUpTo(uint64_t frames) {
    writtenFrame_ = frames - 1;
    if (!file_.isOpen() || failed()) return;
    // A line not ended yet goes in as it is: its frame is covered by the header from here on.
    if (serialFrame_ < frames) flushSerial();
    std::string head = header(frames), why;
    if (!file_.writeAt(0, head.data(), head.size(), why)) {
        error_ = why;
        file_.discard();
        return;
    }
    drain();
}

bool SessionRecorder::finish(uint64_t frames, std::string& error) {
    flushSerial();
    // Bytes that came while the loop waited for a frame that never ran reached no frame: the lines of
    // frame `frames` (the last ones, if any) are left out.
    if (lastFrame_ >= frames && frameStart_ < written_ + pending_.size()) {
        if (frameStart_ >= written_) {
            pending_.resize(static_cast<size_t>(frameStart_ - written_));
        } else if (file_.isOpen() && !failed()) {
            pending_.clear();
            if (::ftruncate(file_.fd(), static_cast<off_t>(frameStart_)) != 0) {
                error = "cannot write session " + file_.tempPath() + ": " + std::strerror(errno);
                file_.discard();
                return false;
            }
            ::lseek(file_.fd(), static_cast<off_t>(frameStart_), SEEK_SET);
            written_ = frameStart_;
        }
    }
    std::string head = header(frames);
    if (!failed() && !file_.writeAt(0, head.data(), head.size(), error)) {
        file_.discard();
        return false;
    }
    drain();
    if (failed()) {
        error = error_;
        return false;
    }
    if (!file_.commit(error)) {
        file_.discard();
        return false;
    }
    return true;
}

}  // namespace host
