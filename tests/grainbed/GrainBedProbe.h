// Test access to a grain bed's private state, and the bed invariant as the tests and the soak check it.
#pragma once
#include <bit>
#include <cstddef>
#include <string>
#include <vector>

#include "Orvane_GrainBed.h"

// Reaches a bed's private state through static functions that take the bed by reference; the
// struct holds no data of its own. Most return one field as it stands, while sortAlong runs the
// direction sort with a chosen sorter. invariantFault combines range, mark and sharing checks with
// the bit count from bitsSet. The checks that read the bitmap need a bed whose begin() has
// succeeded.
struct GrainBedProbe {
    static Grain& grain(Orvane_GrainBed& b, grain_count_t i) { return b.grain[i]; }
    static const Grain* grains(const Orvane_GrainBed& b) { return b.grain; }
    static const uint8_t* bitmap(const Orvane_GrainBed& b) { return b.bitmap; }
    static dimension_t width(const Orvane_GrainBed& b) { return b.width; }
    static dimension_t height(const Orvane_GrainBed& b) { return b.height; }
    static dimension_t w8(const Orvane_GrainBed& b) { return b.w8; }
    static position_t xMax(const Orvane_GrainBed& b) { return b.xMax; }
    static position_t yMax(const Orvane_GrainBed& b) { return b.yMax; }
    static grain_count_t count(const Orvane_GrainBed& b) { return b.n_grains; }
    static uint8_t scale(const Orvane_GrainBed& b) { return b.scale; }
    static uint8_t elasticity(const Orvane_GrainBed& b) { return b.elasticity; }
    static bool sorted(const Orvane_GrainBed& b) { return b.sort; }
    static int sector(int16_t ax, int16_t ay) { return Orvane_GrainBed::sector(ax, ay); }

    // The direction sort in its parts, with any sort function in qsort's form in place of qsort.
    using Sorter = void (*)(void*, size_t, size_t, int (*)(const void*, const void*));
    // The sorter moves the small keys, not the grains; permute then puts the grains in the order
    // the sorted keys give.
    static void sortAlong(Grain* grains, grain_count_t n, int8_t q, Sorter sorter) {
        std::vector<Orvane_GrainBed::SortKey> keys(n);
        Orvane_GrainBed::keysAlong(grains, keys.data(), n, q);
        sorter(keys.data(), n, sizeof keys[0], Orvane_GrainBed::compareKeys);
        Orvane_GrainBed::permute(grains, keys.data(), n);
    }

    static size_t bytes(const Orvane_GrainBed& b) { return static_cast<size_t>(b.w8) * b.height; }

    // Counts whole bytes, so a stray bit in a row's padding shows too: 55 columns take 7 bytes,
    // leaving one spare bit per row.
    static size_t bitsSet(const Orvane_GrainBed& b) {
        size_t n = 0;
        for (size_t i = 0; i < bytes(b); i++) n += static_cast<size_t>(std::popcount(b.bitmap[i]));
        return n;
    }

    // Empty when the bed is consistent: every grain in range on its own marked cell, no other bit set.
    static std::string invariantFault(const Orvane_GrainBed& b) {
        std::vector<uint8_t> seen(static_cast<size_t>(b.width) * b.height, 0);
        for (grain_count_t i = 0; i < b.n_grains; i++) {
            const Grain& g = b.grain[i];
            // Must come first: a position outside the bed would make the cell lookup and the index
            // into seen invalid.
            if (g.x < 0 || g.x > b.xMax || g.y < 0 || g.y > b.yMax)
                return "grain " + std::to_string(i) + " out of range at " + std::to_string(g.x) + "," +
                       std::to_string(g.y);
            const auto cx = static_cast<dimension_t>(g.x / 256), cy = static_cast<dimension_t>(g.y / 256);
            if (!b.getPixel(cx, cy)) return "grain " + std::to_string(i) + " on an unmarked cell";
            uint8_t& s = seen[static_cast<size_t>(cy) * b.width + cx];
            if (s) return "grain " + std::to_string(i) + " shares cell " + std::to_string(cx) + "," + std::to_string(cy);
            s = 1;
        }
        // The loop has shown that the grains hold n_grains different marked cells, so an equal
        // count leaves no room for a stray bit.
        if (bitsSet(b) != b.n_grains)
            return std::to_string(bitsSet(b)) + " bits set for " + std::to_string(b.n_grains) + " grains";
        return {};
    }
};
