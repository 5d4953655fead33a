// Numbers from a command line, checked as every player checks them: decimal, no sign, within a range,
// with what was wrong and the range in the message.
#pragma once
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace replay {

inline bool parseNumber(std::string_view text, uint64_t lo, uint64_t hi, uint64_t& out, std::string& why) {
    const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
    if (!text.empty() && text.front() == '-') {
        why = "'" + std::string(text) + "' is negative; give " + range;
        return false;
    }
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
        why = "'" + std::string(text) + "' is not a number; give " + range;
        return false;
    }
    if (ec == std::errc::result_out_of_range || v < lo || v > hi) {
        why = "'" + std::string(text) + "' is out of range; give " + range;
        return false;
    }
    out = v;
    return true;
}

}  // namespace replay
