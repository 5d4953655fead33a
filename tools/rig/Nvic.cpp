/*
 * A set register and its clear twin are two views of one word: reading either offset gives the
 * same value, and a write changes just the bits given as 1.
 */
#include "Nvic.h"

namespace rig {

bool Nvic::read(uint32_t off, uint64_t& value) const {
    switch (off) {
        case 0x000: case 0x080: value = iser_; return true;
        case 0x100: case 0x180: value = ispr_; return true;
        default: return false;
    }
}

bool Nvic::write(uint32_t off, uint32_t value) {
    switch (off) {
        case 0x000: iser_ |= value; return true;
        case 0x080: iser_ &= ~value; return true;
        case 0x100: ispr_ |= value; return true;
        case 0x180: ispr_ &= ~value; return true;
        default: return false;
    }
}

}  // namespace rig
