/*
 * Finds the serial bytes of a script's frame that go beyond its budget and words the warning about
 * them: lateInScript fills a LateBytes, from which lateMessage builds the text.
 */
#include "SerialLine.h"

#include <algorithm>

namespace replay {

std::optional<LateBytes> lateInScript(uint64_t frame, std::string_view bytes) {
    const size_t budget = frameBudget(frame);
    if (frame == 0 || bytes.size() <= budget) return std::nullopt;
    LateBytes late{frame, bytes.size(), 0, bytes.size() - budget};
    // Counts line feeds past the budget, so a line begun within it still counts if it ends beyond.
    // At 0, lateMessage gives the bytes instead.
    late.lateLines = static_cast<size_t>(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(budget), bytes.end(), '\n'));
    return late;
}

std::string lateMessage(const LateBytes& late, bool certain) {
    std::string m = "frame " + std::to_string(late.frame) + ": " + std::to_string(late.bytes) +
                    " bytes, more than the line carries before the toy reads; on the console the last ";
    bool one = late.lateLines ? late.lateLines == 1 : late.lateBytes == 1;
    if (late.lateLines)
        m += std::to_string(late.lateLines) + (one ? " line " : " lines ");
    else
        m += std::to_string(late.lateBytes) + (one ? " byte " : " bytes ");
    m += certain ? (one ? "arrives" : "arrive") : "may arrive";
    return m + " a frame later";
}

}  // namespace replay
