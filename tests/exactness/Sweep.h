// Shared by the exactness tests: how much of a heavy sweep to run.
#pragma once
#include <cstdint>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Random samples: ten million in optimised builds, a twentieth of that under the sanitizers.
constexpr uint64_t kSamples = kSanitized ? 500'000 : 10'000'000;

inline std::mt19937_64& sampler() {
    static std::mt19937_64 rng(20240611);
    return rng;
}
