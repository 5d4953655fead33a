// Numbers from a command line, checked as every player checks them: decimal, no sign, within a range,
// with what was wrong and the range in the message.
#pragma once
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace replay {

inline bool parseNumber(std::string_view text, uint64_t lo, uint64_t hi, uint64_t& out, std::string& why) {
    auto refuse = [&](const char* what) {
        why.assign(1, '\'').append(text).append("' ").append(what).append("; give ");
        why.append(std::to_string(lo)).append("..").append(std::to_string(hi));
        return false;
    };
    if (!text.empty() && text.front() == '-') return refuse("is negative");
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size())
        return refuse("is not a number");
    if (ec == std::errc::result_out_of_range || v < lo || v > hi) return refuse("is out of range");
    out = v;
    return true;
}

}  // namespace replay
