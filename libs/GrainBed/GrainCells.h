// The grain bed's cells and their bits: coordinates in 1/256 of a cell; one bit per cell, rows of whole
// bytes, the cell of column x in byte x / 8 of its row under mask 0x80 >> (x % 8). The one definition
// of that arithmetic: the bed, its loops, and a board's loops in assembly (through the preprocessor,
// which reads only the constants) all take it from here.
#pragma once

#define GRAIN_FRACTION_BITS 8    // a coordinate's bits below its cell
#define GRAIN_CELL_BYTE_SHIFT 3  // the byte of column x: x >> 3
#define GRAIN_CELL_FIRST_BIT 128 // the mask of column 0 of each byte; column x's is this >> (x % 8)

#ifndef __ASSEMBLER__
#include <cstddef>
#include <cstdint>

namespace grain_cells {

constexpr uint32_t kColumnsPerByte = 1u << GRAIN_CELL_BYTE_SHIFT;
constexpr uint32_t kFirstBit = GRAIN_CELL_FIRST_BIT;

// The cell of a coordinate that is not negative.
[[gnu::always_inline]] inline uint32_t cellOf(uint32_t p) { return p >> GRAIN_FRACTION_BITS; }
// The coordinate of a cell's corner.
[[gnu::always_inline]] inline uint32_t cornerOf(uint32_t cell) { return cell << GRAIN_FRACTION_BITS; }
// The byte of cell (x, y) in a bitmap of rowBytes bytes a row, and the cell's mask in it.
[[gnu::always_inline]] inline size_t byteOf(uint32_t x, uint32_t y, size_t rowBytes) {
    return y * rowBytes + (x >> GRAIN_CELL_BYTE_SHIFT);
}
[[gnu::always_inline]] inline uint8_t maskOf(uint32_t x) {
    return static_cast<uint8_t>(kFirstBit >> (x & (kColumnsPerByte - 1)));
}
// Bitmap bytes a row for a bed w cells wide.
constexpr size_t rowBytesFor(size_t w) { return (w + kColumnsPerByte - 1) / kColumnsPerByte; }

}  // namespace grain_cells
#endif
