// Strict mode: the registers that common emulators of the console do not implement (reads of the
// flash controller, any CT16B0 register, CT32B1 beyond its counter, prescaler and control, NVIC ICER,
// IPR and ICSR). A firmware meant to run there must not touch them; the rig's own model of them is not
// changed by this list.
#pragma once
#include <cstdint>
#include <string>

namespace rig {

// The register's name if an access to it is flagged in strict mode, else empty.
std::string strictRegister(uint32_t address, bool isRead);

}  // namespace rig
