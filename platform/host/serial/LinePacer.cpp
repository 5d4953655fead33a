/*
 * A token bucket: elapsed time refills room_, admit() gathers bytes in line_ across calls, and
 * endLine() spends room or drops the line.
 */
#include "serial/LinePacer.h"

#include <algorithm>

namespace host {

void LinePacer::endLine(std::string& out) {
    if (static_cast<double>(line_.size()) <= room_) {
        room_ -= static_cast<double>(line_.size());
        out += line_;
    } else {
        ++dropped_;
    }
    line_.clear();
}

void LinePacer::admit(const uint8_t* bytes, size_t n, uint64_t nowUs, std::string& out) {
    // 17 ms adds 17000 * 11520 / 1e6 = 195.84 bytes, up to 1152 in all.
    if (started_ && nowUs > lastUs_)
        room_ = std::min(kBurst, room_ + static_cast<double>(nowUs - lastUs_) * kLineBytesPerSecond / 1e6);
    started_ = true;
    lastUs_ = std::max(lastUs_, nowUs);
    for (size_t i = 0; i < n; ++i) {
        line_ += static_cast<char>(bytes[i]);
        if (bytes[i] == '\n' || line_.size() >= kLongestLine) endLine(out);
    }
}

}  // namespace host
