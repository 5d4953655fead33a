/*
 * Turns serial bytes and button changes into script lines and writes them to a file in chunks.
 * Lines gather in pending_ and reach the file through drain(), while an unfinished serial line
 * waits in partial_. open() comes first and writes a header with a frame count of zero; finish()
 * writes the real count over it and commits the file.
 */
#include "SessionRecorder.h"

#include "Script.h"

namespace host {

namespace {
constexpr size_t kWriteChunk = 64 * 1024;
// 18446744073709551615, the largest uint64_t, has 20 digits, so the padding length in header()
// cannot go below zero.
constexpr size_t kFramesWidth = 20;  // the digits of the largest frame count
}  // namespace

SessionRecorder::SessionRecorder(std::string program, uint32_t seed, bool consoleRng)
    : program_(std::move(program)), seed_(seed), consoleRng_(consoleRng) {}

// The length comes last on the line, padded to a fixed width, so it can be written over in place.
std::string SessionRecorder::header(uint64_t frames) const {
    // A count of 600 is followed by 17 spaces. Any count gives the same length, so finish()
    // replaces just the bytes open() wrote.
    std::string count = std::to_string(frames);
    std::string out = "# program=" + program_ + " seed=" + std::to_string(seed_) + (consoleRng_ ? " rng=console" : "") +
                      " frames=" + count + std::string(kFramesWidth - count.size(), ' ') + "\n";
    return out;
}

bool SessionRecorder::open(const std::string& path, std::string& error) {
    if (!file_.open(path, "session", error)) return false;
    std::string head = header(0) + "# a recorded session: ./run.sh " + program_ +
                       " --headless --script THIS_FILE replays it\n";
    return file_.write(head.data(), head.size(), error);
}

void SessionRecorder::add(const std::string& line) {
    pending_ += line;
    if (pending_.size() >= kWriteChunk) drain();
}

// Callers get no result, so a fault is kept in error_ until finish() reports it.
void SessionRecorder::drain() {
    if (!file_.isOpen() || failed() || pending_.empty()) return;
    std::string why;
    if (!file_.write(pending_.data(), pending_.size(), why)) {
        error_ = why;
        file_.discard();
    }
    pending_.clear();
}

void SessionRecorder::flushSerial() {
    if (partial_.empty()) return;
    add(std::to_string(serialFrame_) + " serial " + replay::escapeBytes(partial_) + "\n");
    partial_.clear();
}

void SessionRecorder::serial(uint64_t frame, const uint8_t* bytes, size_t n) {
    // Bytes held from an earlier frame must go out before serialFrame_ changes, or they would be
    // written under the wrong frame.
    if (frame != serialFrame_) flushSerial();
    serialFrame_ = frame;
    // One script line per board line keeps the file readable; the bytes are the same either way.
    for (size_t i = 0; i < n; ++i) {
        partial_ += static_cast<char>(bytes[i]);
        if (bytes[i] == '\n') flushSerial();
    }
}

void SessionRecorder::buttons(uint64_t frame, uint8_t pins) {
    if (pins == pins_) return;
    // Serial bytes that came before the change stay before it in the script.
    flushSerial();
    // Going from pins 1 to 2 writes a release of button 0, then a press of button 1, both on the
    // same frame.
    for (uint8_t b = 0; b < 7; ++b) {
        uint8_t bit = static_cast<uint8_t>(1u << b);
        if ((pins ^ pins_) & bit)
            add(std::to_string(frame) + (pins & bit ? " press " : " release ") + std::string(replay::buttonName(b)) + "\n");
    }
    pins_ = pins;
}

// The events go out before the header is rewritten and the file committed, so the count is never
// put on a file that lacks its last lines.
bool SessionRecorder::finish(uint64_t frames, std::string& error) {
    flushSerial();
    drain();
    if (failed()) {
        error = error_;
        return false;
    }
    std::string head = header(frames);
    if (!file_.writeAt(0, head.data(), head.size(), error) || !file_.commit(error)) {
        file_.discard();
        return false;
    }
    return true;
}

}  // namespace host
