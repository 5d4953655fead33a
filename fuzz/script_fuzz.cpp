// Feeds arbitrary bytes to the replay script parser. A script it takes must hold what its rules promise
// (frames in order and inside the header's length, buttons that exist), and must read back the same
// when written out again as a session file; a script it refuses must say where. The same bytes in a
// file, read as a stream, give the same verdict, message and events.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Script.h"

namespace {
[[noreturn]] void broken() { std::abort(); }

bool sameEvent(const replay::ScriptEvent& a, const replay::ScriptEvent& b) {
    return a.frame == b.frame && a.kind == b.kind && a.bytes == b.bytes && a.line == b.line &&
           (a.kind == replay::ScriptEvent::Serial || a.button == b.button);
}

// The bytes as a file, through ScriptFile, against parseScript's verdict on them.
void streamedAlike(std::string_view text) {
    static int fd = memfd_create("script", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return;
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    replay::Script whole;
    std::string wholeError, streamError;
    bool ok = replay::parseScript(text, name, whole, wholeError);
    replay::ScriptFile file;
    if (file.open(name, streamError) != ok || streamError != wholeError) broken();
    if (!ok) return;
    const replay::Script& h = file.header();
    if (h.program != whole.program || h.seed != whole.seed || h.frames != whole.frames || h.rng != whole.rng ||
        h.headerLine != whole.headerLine || h.notes != whole.notes)
        broken();
    size_t i = 0;
    for (replay::ScriptEvent ev; file.next(ev); ++i)
        if (i >= whole.events.size() || !sameEvent(ev, whole.events[i])) broken();
    if (i != whole.events.size() || !file.failure().empty()) broken();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    streamedAlike(text);
    replay::Script script;
    std::string error;
    if (!replay::parseScript(text, "f", script, error)) {
        if (error.rfind("f:", 0) != 0) broken();
        return 0;
    }
    uint64_t last = 0;
    for (const replay::ScriptEvent& ev : script.events) {
        if (ev.frame < last || ev.frame >= replay::kMaxFrames) broken();
        if (script.frames && ev.frame >= *script.frames) broken();
        if (ev.kind != replay::ScriptEvent::Serial && ev.button >= replay::kButtons) broken();
        last = ev.frame;
    }
    if (script.frames && (*script.frames == 0 || *script.frames > replay::kMaxFrames)) broken();

    // Written out as a recorder writes a session, it reads back event for event.
    std::string again;
    if (script.headerLine != 0 && script.seed && script.frames)
        again = replay::headerLine(script.program, *script.seed, *script.frames, script.rng == "console");
    for (const replay::ScriptEvent& ev : script.events)
        again += ev.kind == replay::ScriptEvent::Serial ? replay::serialLine(ev.frame, ev.bytes)
                                                        : replay::buttonLine(ev.frame, ev.kind == replay::ScriptEvent::Press, ev.button);
    replay::Script back;
    if (!replay::parseScript(again, "again", back, error)) broken();
    if (back.events.size() != script.events.size()) broken();
    for (size_t i = 0; i < back.events.size(); ++i) {
        const replay::ScriptEvent &a = script.events[i], &b = back.events[i];
        if (a.frame != b.frame || a.kind != b.kind || a.bytes != b.bytes ||
            (a.kind != replay::ScriptEvent::Serial && a.button != b.button))
            broken();
    }

    // The cursor walks every frame up to the last event's and hands each serial event's bytes over once.
    replay::ScriptCursor cursor(&script);
    size_t serialBytes = 0, want = 0;
    for (const replay::ScriptEvent& ev : script.events)
        if (ev.kind == replay::ScriptEvent::Serial) want += ev.bytes.size();
    uint64_t end = script.events.empty() ? 0 : script.events.back().frame;
    if (end < 100000)
        for (uint64_t f = 0; f <= end; ++f) cursor.enter(f, [&](const std::string& b) { serialBytes += b.size(); });
    else
        want = 0;
    if (serialBytes != want) broken();
    return 0;
}
