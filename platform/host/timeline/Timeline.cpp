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

// While the outputs follow a change the board has not been moved yet: the session is what was played.
uint64_t Timeline::end() const { return cutting_ ? played_ : std::max(played_, position()); }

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

// Puts back the nearest checkpoint at or before frame `atOrBefore`. A toy whose heap is not what it was
// (it allocated since) cannot have checkpoints put back: the timeline goes off.
bool Timeline::putBack(uint64_t atOrBefore) {
    auto c = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), atOrBefore,
                              [](uint64_t f, const Checkpoint& k) { return f < k.board.frames; });
    if (c == checkpoints_.begin()) return false;
    --c;
    if (!putToyMemory(c->toy)) {
        attached_ = false;
        setFrameStartHook(nullptr);
        checkpoints_.clear();
        return false;
    }
    restoreBoard(c->board);
    if (scriptDropped_) dropScript();
    return true;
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
    if (here < target && c->board.frames <= here) r.enterNow = short_;
    else if (!putBack(target - 1)) return false;
    replayUntil(r);
    short_ = !r.goLive;
    return true;
}

void Timeline::replayFrom(uint64_t frame) {
    if (cutting_) {
        outputsFrom_ = std::min(outputsFrom_, frame);
        return;
    }
    const uint64_t here = position();
    if (!attached_ || behind() || frame >= here || !putBack(frame)) return;
    Replay r;
    r.inputs = this;
    r.until = here;
    // Frame `here` has not run: what it gets is live, as it would have been.
    replayUntil(r);
    short_ = false;
}

Timeline::Future Timeline::split(uint64_t from) {
    Future f;
    f.from = from;
    f.played = std::max(played_, position());
    auto p = std::lower_bound(pieces_.begin(), pieces_.end(), from,
                              [](const Piece& x, uint64_t v) { return x.frame < v; });
    const uint32_t start = p == pieces_.end() ? static_cast<uint32_t>(bytes_.size()) : p->offset;
    f.bytes = bytes_.substr(start);
    for (auto q = p; q != pieces_.end(); ++q) f.pieces.push_back({q->frame, q->offset - start, q->length});
    pieces_.erase(p, pieces_.end());
    bytes_.resize(start);
    auto b = std::lower_bound(pins_.begin(), pins_.end(), from,
                              [](const PinChange& c, uint64_t v) { return c.frame < v; });
    f.pins.assign(b, pins_.end());
    pins_.erase(b, pins_.end());
    // The checkpoint of frame `from` itself holds that frame's inputs already.
    auto k = std::lower_bound(checkpoints_.begin(), checkpoints_.end(), from,
                              [](const Checkpoint& c, uint64_t v) { return c.board.frames < v; });
    f.checkpoints.assign(std::make_move_iterator(k), std::make_move_iterator(checkpoints_.end()));
    checkpoints_.erase(k, checkpoints_.end());
    played_ = from;
    return f;
}

void Timeline::join(Future&& f) {
    const uint32_t base = static_cast<uint32_t>(bytes_.size());
    bytes_ += f.bytes;
    for (const Piece& p : f.pieces) pieces_.push_back({p.frame, p.offset + base, p.length});
    pins_.insert(pins_.end(), f.pins.begin(), f.pins.end());
    for (Checkpoint& c : f.checkpoints) checkpoints_.push_back(std::move(c));
    played_ = f.played;
}

// The outputs follow the session as it now stands from `frame` on; those that need frames again say
// from which, and get them replayed once this is done.
void Timeline::outputsChanged(uint64_t frame) {
    cutting_ = true;
    outputsFrom_ = frame;
    if (onBranch) onBranch(frame);
    cutting_ = false;
}

void Timeline::branch() {
    if (!behind()) return;
    const uint64_t here = position();
    dropped_ = split(here);
    short_ = false;
    scriptDropped_ = true;
    dropScript();
    outputsChanged(here);
    if (outputsFrom_ < here) replayFrom(outputsFrom_);
}

bool Timeline::undo() {
    if (!attached_ || dropped_.played == 0 || dropped_.from == 0 || dropped_.from > end()) return false;
    Future back = std::move(dropped_);
    const uint64_t at = back.from;
    dropped_ = split(at);
    if (dropped_.played <= at) dropped_ = Future{};  // nothing played since the branch: nothing to redo
    join(std::move(back));
    outputsChanged(at);
    // Through the frames put back, so that every output holds them, to the end of the session.
    if (!putBack(std::min(outputsFrom_, at - 1))) return false;
    Replay r;
    r.inputs = this;
    r.until = end();
    r.goLive = true;
    replayUntil(r);
    short_ = false;
    return true;
}

size_t Timeline::bytesHeld() const {
    size_t n = bytes_.capacity() + pieces_.capacity() * sizeof(Piece) + pins_.capacity() * sizeof(PinChange) +
               checkpoints_.capacity() * sizeof(Checkpoint);
    auto held = [](const Checkpoint& c) {
        return c.toy.bytes.capacity() + c.toy.blocks.capacity() * sizeof(void*) + c.board.rx.bytes().size() +
               c.board.generator.capacity();
    };
    for (const Checkpoint& c : checkpoints_) n += held(c);
    // The future the last branch dropped, kept for undo().
    n += dropped_.bytes.capacity() + dropped_.pieces.capacity() * sizeof(Piece) +
         dropped_.pins.capacity() * sizeof(PinChange) + dropped_.checkpoints.capacity() * sizeof(Checkpoint);
    for (const Checkpoint& c : dropped_.checkpoints) n += held(c);
    return n;
}

}  // namespace host
