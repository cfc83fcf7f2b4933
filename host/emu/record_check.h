// Checks the records a module leads to from Linkage against the simulator's
// 32-bit layout before any of its code runs: every record lies in the
// module's writable data, every host-owned byte is zero as stored, every
// routine pointer is null or points at the module's code, every other
// pointer stays inside the image. A record packed to 8 bytes shifts its
// later fields into host-owned bytes and is caught here.
#pragma once

#include <string>
#include <vector>

#include "host/emu/emulated_module.h"

namespace emu {

// What the check reads of a loaded module, whichever loader mapped it (the
// emulator's, or Windows' own under Wine).
class ModuleMemory {
public:
    virtual ~ModuleMemory() = default;
    virtual uint32_t base() const = 0;
    virtual bool in_image(uint32_t address) const = 0;
    virtual const PeSection* section_at(uint32_t rva) const = 0;
    virtual uint32_t export_address(const std::string& name) const = 0;
    virtual uint32_t read_u32(uint32_t address) const = 0;
    virtual std::string read_cstr(uint32_t address) const = 0;
    // "0x10001234 (.text+0x234)" for an address in the image.
    virtual std::string describe(uint32_t address) const = 0;
};

// One line per fault found, naming the gauge, the record, its address and
// the offending bytes; empty when the records are sound.
std::vector<std::string> check_records(const ModuleMemory& module);
std::vector<std::string> check_records(const EmulatedModule& module);

}  // namespace emu
