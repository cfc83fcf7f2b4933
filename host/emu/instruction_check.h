// Decides, before the emulator translates an instruction of the module,
// whether a gauge may run it in a user-mode Windows process. Refused are the
// instructions that fault there (privileged and I/O instructions, moves to and
// from control and debug registers, software interrupts, undefined opcodes,
// a lock prefix where the processor forbids one), the far transfers and
// segment loads a flat 32-bit module never makes, and every byte sequence
// that is no instruction at all. The emulator library ends the whole process
// on some of the last kind (a far call or jump through a register), so no
// instruction reaches it unchecked.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace emu {

struct InstructionCheck {
    uint32_t length = 0;   // bytes of the instruction; 0 when it does not decode
    std::string text;      // "mov cr0, eax"; empty when it does not decode
    std::string refusal;   // why a gauge may not run it; empty when it may
};

class InstructionChecker {
public:
    InstructionChecker();
    ~InstructionChecker();
    InstructionChecker(const InstructionChecker&) = delete;
    InstructionChecker& operator=(const InstructionChecker&) = delete;

    // Decodes the instruction at the start of `bytes`, which sit at
    // `address`. `bytes` holds at most what the module's code has from there.
    InstructionCheck check(std::span<const uint8_t> bytes, uint32_t address) const;

private:
    size_t handle_ = 0;
    InstructionCheck without_lock(std::span<const uint8_t> bytes, uint32_t address) const;
};

// "`mov cr0, eax`", or a description for bytes that do not decode.
std::string quoted(const InstructionCheck& instruction);

}  // namespace emu
