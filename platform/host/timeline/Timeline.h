// The session as played so far, to go back in: every input against its frame, and every so many frames
// a checkpoint (the toy's whole memory and the board's mark, at that frame's start). Showing any frame
// puts the nearest checkpoint at or before it back and replays the recorded inputs from there at full
// speed; going on live from a frame before the end is a branch, which drops what came after it (kept
// until the next branch, for an undo).
//
// Positions count frames played: at position p the picture shown is frame p - 1's.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HostBoard.h"
#include "timeline/ToyMemory.h"

namespace host {

class Timeline : public ReplayInputs {
public:
    static constexpr uint64_t kDefaultInterval = 256;
    explicit Timeline(uint64_t interval = kDefaultInterval) : interval_(interval ? interval : 1) {}

    // Hooks into the board (after configure()); false with the reason when this executable cannot
    // copy its toy, and the timeline stays off.
    bool attach(std::string& why);
    bool attached() const { return attached_; }

    // What the toy was given, from the board's input observer.
    void serial(uint64_t frame, const uint8_t* bytes, size_t n);
    void buttons(uint64_t frame, uint8_t pins);

    uint64_t position() const { return frameCount(); }
    // The frames played on this branch; at least position().
    uint64_t end() const;
    // Whether the board stands before the end, where a replay stopped: going on live there branches.
    bool behind() const { return attached_ && position() < end(); }

    // From the idle hook: replays so that the picture of frame `frame` (clamped to 0 .. end - 1) is the
    // next one shown; it shows at the refresh that ends the replay. False when nothing changes.
    bool show(uint64_t frame);
    // Drops everything from the current position on (the inputs, the checkpoints): live input is
    // recorded from here. Call when going on live while behind(). What it drops is kept for undo().
    void branch();
    // Called by branch() and undo() with the frame the session changed at: outputs written past it are
    // cut there (and may ask for frames again with replayFrom()).
    std::function<void(uint64_t frame)> onBranch;
    // From the idle hook: replays the frames from `frame` (from the checkpoint at or before it) to the
    // current position, for an output that has to be given them again; the board then stands where it
    // stood. Asked from onBranch, it runs once the branch is made.
    void replayFrom(uint64_t frame);
    // The frame the last branch was made at, whose dropped future undo() puts back; 0 when there is none.
    uint64_t undoFrame() const { return dropped_.played ? dropped_.from : 0; }
    // From the idle hook: puts back what the last branch dropped, and keeps what was played since in its
    // place (so a second undo() redoes the branch). The board replays to the end of the session so put
    // back, through the outputs, and goes on from there. False when there is nothing to undo.
    bool undo();

    // ReplayInputs
    std::string serialOf(uint64_t frame) override;
    uint8_t pinsOf(uint64_t frame) override;

    // Walks the inputs of frames before `until` in order, as an input observer would see them.
    template <typename Serial, typename Buttons>
    void eachInput(uint64_t until, Serial&& serial, Buttons&& buttons) const {
        size_t s = 0;
        for (uint64_t f = 0; f < until; ++f) {
            for (; s < pieces_.size() && pieces_[s].frame == f; ++s)
                serial(f, reinterpret_cast<const uint8_t*>(bytes_.data()) + pieces_[s].offset, pieces_[s].length);
            buttons(f, pinsAt(f));
        }
    }

    // The memory the timeline holds: inputs and checkpoints.
    size_t bytesHeld() const;
    size_t checkpoints() const { return checkpoints_.size(); }
    uint64_t interval() const { return interval_; }

private:
    struct Piece {
        uint64_t frame;
        uint32_t offset, length;
    };
    struct PinChange {
        uint64_t frame;
        uint8_t pins;
    };
    struct Checkpoint {
        BoardMark board;
        ToyMemory toy;
    };
    // Everything from a frame on: what a branch drops.
    struct Future {
        uint64_t from = 0, played = 0;
        std::string bytes;
        std::vector<Piece> pieces;  // offsets into bytes
        std::vector<PinChange> pins;
        std::vector<Checkpoint> checkpoints;
    };
    void frameStarts(uint64_t frame);
    uint8_t pinsAt(uint64_t frame) const;
    Future split(uint64_t from);
    void join(Future&& future);
    void outputsChanged(uint64_t frame);
    bool putBack(uint64_t atOrBefore);

    uint64_t interval_;
    bool attached_ = false;
    uint64_t played_ = 0;  // frames run on this branch
    std::string bytes_;
    std::vector<Piece> pieces_;
    std::vector<PinChange> pins_;
    std::vector<Checkpoint> checkpoints_;  // by frame
    bool short_ = false;  // a replay stopped here before entering this frame's inputs
    bool scriptDropped_ = false;  // a branch dropped the script: a checkpoint put back must not revive it
    Future dropped_;  // what the last branch dropped (played == 0: nothing)
    bool cutting_ = false;  // onBranch runs: replayFrom() is noted in outputsFrom_
    uint64_t outputsFrom_ = 0;
};

}  // namespace host
