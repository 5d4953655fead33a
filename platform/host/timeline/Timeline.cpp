#include "timeline/Timeline.h"

#include <algorithm>

namespace host {

bool Timeline::attach(std::string& why) {
#if !defined(__GLIBC__)
    // The board draws from the C library's own generator here, whose state a checkpoint cannot take.
    why = "the host generator's state cannot be copied with this C library";
    attached_ = false;
    return false;
#endif
    attached_ = toyMemoryAvailable(why);
    if (attached_) setFrameStartHook([this](uint64_t frame) { frameStarts(frame); });
    return attached_;
}

// Frame starts are the one moment of the loop that a checkpoint can be put back at (from the idle
// hook, the loop goes on to start that frame).
void Timeline::frameStarts(uint64_t frame) {
    if (frame % interval_ != 0 || (!checkpoints_.empty() && checkpoints_.back().board.frames >= frame)) return;
    Checkpoint c;
    c.board = markBoard();
    takeToyMemory(c.toy);
    checkpoints_.push_back(std::move(c));
}

void Timeline::serial(uint64_t frame, const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    pieces_.push_back({frame, static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(n)});
    bytes_.append(reinterpret_cast<const char*>(bytes), n);
}

void Timeline::buttons(uint64_t frame, uint8_t pins) {
    if (pins_.empty() ? pins != 0 : pins_.back().pins != pins) pins_.push_back({frame, pins});
    played_ = std::max(played_, frame + 1);
}

uint64_t Timeline::end() const { return std::max(played_, position()); }

uint8_t Timeline::pinsAt(uint64_t frame) const {
    auto after = std::upper_bound(pins_.begin(), pins_.end(), frame,
                                  [](uint64_t f, const PinChange& c) { return f < c.frame; });
    return after == pins_.begin() ? 0 : std::prev(after)->pins;
}

uint8_t Timeline::pinsOf(uint64_t frame) { return pinsAt(frame); }

std::string Timeline::serialOf(uint64_t frame) {
    auto it = std::lower_bound(pieces_.begin(), pieces_.end(), frame,
                               [](const Piece& p, uint64_t f) { return p.frame < f; });
    std::string out;
    for (; it != pieces_.end() && it->frame == frame; ++it) out.append(bytes_, it->offset, it->length);
    return out;
}

bool Timeline::show(uint64_t frame) {
    if (!attached_ || end() == 0) return false;
    const uint64_t last = end();
    const uint64_t target = std::min(frame, last - 1) + 1;
    const uint64_t here = position();
    if (target == here) return false;
    // The nearest checkpoint before the target frame; going on from here when that is no further.
    auto c = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), target - 1,
                              [](uint64_t f, const Checkpoint& k) { return f < k.board.frames; });
    if (c == checkpoints_.begin()) return false;
    --c;
    Replay r;
    r.inputs = this;
    r.until = target;
    r.goLive = target == last;
    if (here < target && c->board.frames <= here) {
        r.enterNow = short_;
    } else if (!putToyMemory(c->toy)) {
        // The toy's heap is not what it was (it allocated since): checkpoints cannot be put back.
        attached_ = false;
        setFrameStartHook(nullptr);
        checkpoints_.clear();
        return false;
    } else {
        restoreBoard(c->board);
        if (scriptDropped_) dropScript();
    }
    replayUntil(r);
    short_ = !r.goLive;
    return true;
}

void Timeline::replayFrom(uint64_t frame) {
    const uint64_t here = position();
    if (!attached_ || behind() || frame >= here) return;
    auto c = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), frame,
                              [](uint64_t f, const Checkpoint& k) { return f < k.board.frames; });
    if (c == checkpoints_.begin() || !putToyMemory(std::prev(c)->toy)) return;
    restoreBoard(std::prev(c)->board);
    if (scriptDropped_) dropScript();
    Replay r;
    r.inputs = this;
    r.until = here;
    // Frame `here` has not run: what it gets is live, as it would have been.
    replayUntil(r);
    short_ = false;
}

void Timeline::branch() {
    if (!behind()) return;
    const uint64_t here = position();
    pieces_.erase(std::lower_bound(pieces_.begin(), pieces_.end(), here,
                                   [](const Piece& p, uint64_t f) { return p.frame < f; }),
                  pieces_.end());
    bytes_.resize(pieces_.empty() ? 0 : pieces_.back().offset + pieces_.back().length);
    pins_.erase(std::lower_bound(pins_.begin(), pins_.end(), here,
                                 [](const PinChange& c, uint64_t f) { return c.frame < f; }),
                pins_.end());
    // The checkpoint of this very frame holds its old inputs already.
    checkpoints_.erase(std::lower_bound(checkpoints_.begin(), checkpoints_.end(), here,
                                        [](const Checkpoint& k, uint64_t f) { return k.board.frames < f; }),
                       checkpoints_.end());
    played_ = here;
    short_ = false;
    scriptDropped_ = true;
    dropScript();
    if (onBranch) onBranch(here);
}

size_t Timeline::bytesHeld() const {
    size_t n = bytes_.capacity() + pieces_.capacity() * sizeof(Piece) + pins_.capacity() * sizeof(PinChange) +
               checkpoints_.capacity() * sizeof(Checkpoint);
    for (const Checkpoint& c : checkpoints_)
        n += c.toy.bytes.capacity() + c.toy.blocks.capacity() * sizeof(void*) + c.board.rx.capacity() +
             c.board.generator.capacity();
    return n;
}

}  // namespace host
