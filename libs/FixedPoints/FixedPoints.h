// SQ15x16: signed fixed point, 15 integer and 16 fraction bits in a 32-bit two's-complement raw value
// (the number times 65536). The conversions fix the precision of each step, because a toy's results
// depend on the exact raw values (a replay is compared frame for frame across boards).
#pragma once
#include <cstdint>

class SQ15x16 {
public:
    constexpr SQ15x16() = default;

    // value * 65536 in single precision, truncated toward zero; saturates outside the 32-bit range.
    SQ15x16(float value) : raw(saturate(value * 65536.0f)) {}
    // value * 65536 in double precision, truncated toward zero; saturates outside the 32-bit range.
    SQ15x16(double value) : raw(saturate(value * 65536.0)) {}

    // The value whose raw value is `internal` (the number times 65536), and back.
    static constexpr SQ15x16 fromInternal(int32_t internal) {
        SQ15x16 v;
        v.raw = internal;
        return v;
    }
    constexpr int32_t getInternal() const { return raw; }
    // Integer part, rounded toward minus infinity (the raw value shifted right arithmetically).
    constexpr int32_t getInteger() const { return raw >> 16; }

    // The raw value converted to float, times 2^-16 in single precision.
    explicit operator float() const { return static_cast<float>(raw) * (1.0f / 65536.0f); }
    // The raw value converted to double, times 2^-16.
    explicit operator double() const { return static_cast<double>(raw) * (1.0 / 65536.0); }

    // Equal raw values. No arithmetic operators: a toy computes on the raw values or in float, and
    // says which.
    friend constexpr bool operator==(SQ15x16 a, SQ15x16 b) { return a.raw == b.raw; }
    friend constexpr bool operator!=(SQ15x16 a, SQ15x16 b) { return a.raw != b.raw; }

private:
    static int32_t saturate(float scaled) {
        if (scaled >= 2147483648.0f) return INT32_MAX;
        if (scaled <= -2147483648.0f) return INT32_MIN;
        if (scaled != scaled) return 0;  // NaN
        return static_cast<int32_t>(scaled);
    }
    static int32_t saturate(double scaled) {
        if (scaled >= 2147483648.0) return INT32_MAX;
        if (scaled <= -2147483648.0) return INT32_MIN;
        if (scaled != scaled) return 0;
        return static_cast<int32_t>(scaled);
    }

    int32_t raw = 0;
};
