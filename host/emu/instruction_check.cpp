/*
 * Decodes one x86 instruction at a time with Capstone in 32-bit mode and decides whether a
 * user-mode Windows process could run it. check() hands at most 15 bytes to the decoder. When they
 * decode, it returns the length, the text and a refusal from refusal_of, which is empty when the
 * instruction may run. When the decoder rejects the bytes, far_through_register and without_lock
 * try to name what they are before a generic refusal is given. quoted() gives a result the form
 * that fault messages use.
 */
#include "host/emu/instruction_check.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "host/emu/emulated_module.h"

namespace emu {

namespace {

// Appended to the refusals for instructions that fault at user privilege.
constexpr const char* FAULTS_IN_USER_MODE = ", which faults in a user-mode Windows process";

bool is_one_of(unsigned id, std::initializer_list<unsigned> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool in_group(const cs_insn& insn, uint8_t group) {
    const cs_detail& d = *insn.detail;
    return std::find(d.groups, d.groups + d.groups_count, group) != d.groups + d.groups_count;
}

bool is_segment(x86_reg reg) {
    return reg == X86_REG_CS || reg == X86_REG_SS || reg == X86_REG_DS || reg == X86_REG_ES || reg == X86_REG_FS ||
           reg == X86_REG_GS;
}

bool is_control_or_debug(x86_reg reg) {
    return (reg >= X86_REG_CR0 && reg <= X86_REG_CR15) || (reg >= X86_REG_DR0 && reg <= X86_REG_DR15);
}

// True only when the operand at index exists and is a register that passes test; memory and
// immediate operands never match.
bool operand_is(const cs_x86& x, int index, bool (*test)(x86_reg)) {
    return index < x.op_count && x.operands[index].type == X86_OP_REG && test(x.operands[index].reg);
}

bool any_operand_is(const cs_x86& x, bool (*test)(x86_reg)) {
    for (int i = 0; i < x.op_count; ++i)
        if (operand_is(x, i, test)) return true;
    return false;
}

// Instructions the processor accepts a lock prefix on, when their
// destination is memory; on anything else the prefix is an invalid opcode.
bool lockable(unsigned id) {
    return is_one_of(id, {X86_INS_ADD, X86_INS_ADC, X86_INS_AND, X86_INS_BTC, X86_INS_BTR, X86_INS_BTS,
                          X86_INS_CMPXCHG, X86_INS_CMPXCHG8B, X86_INS_DEC, X86_INS_INC, X86_INS_NEG, X86_INS_NOT,
                          X86_INS_OR, X86_INS_SBB, X86_INS_SUB, X86_INS_XOR, X86_INS_XADD, X86_INS_XCHG});
}

// Scans stop at the first byte outside this set, which is then taken as the opcode.
constexpr std::initializer_list<unsigned> LEGACY_PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65,
                                                            0x66, 0x67, 0xF0, 0xF2, 0xF3};

// Whether a lock prefix stands among the instruction's prefixes; the
// decoder reports only the last of the lock and repeat prefixes.
bool has_lock(std::span<const uint8_t> bytes) {
    // For bytes 66 F0 … this returns true at the second byte; for bytes 0F … it returns false at
    // once, since a non-prefix byte ends the prefixes.
    for (uint8_t b : bytes) {
        if (b == 0xF0) return true;
        if (!is_one_of(b, LEGACY_PREFIXES)) return false;
    }
    return false;
}

std::string refusal_of(const cs_insn& insn, bool locked) {
    const unsigned id = insn.id;
    const cs_x86& x = insn.detail->x86;

    // Lock is tested first, so a lock on any other instruction is reported as an invalid opcode.
    // For example, lock add eax, ebx has a register destination and is refused here, while lock
    // add [ecx], eax passes this test.
    if ((locked || x.prefix[0] == X86_PREFIX_LOCK) &&
        (!lockable(id) || x.op_count == 0 || x.operands[0].type != X86_OP_MEM))
        return "a lock prefix on an instruction that does not allow one, which the processor refuses as an "
               "invalid opcode";
    if (is_one_of(id, {X86_INS_IN, X86_INS_OUT, X86_INS_INSB, X86_INS_INSW, X86_INS_INSD, X86_INS_OUTSB,
                       X86_INS_OUTSW, X86_INS_OUTSD}))
        return std::string("an I/O port instruction") + FAULTS_IN_USER_MODE;
    // Every operand is tested, so moves both into and out of a control or debug register are
    // caught.
    if (is_one_of(id, {X86_INS_MOV}) && any_operand_is(x, is_control_or_debug))
        return std::string("a move to or from a control or debug register") + FAULTS_IN_USER_MODE;
    if (is_one_of(id, {X86_INS_SGDT, X86_INS_SIDT, X86_INS_SLDT, X86_INS_STR, X86_INS_SMSW}))
        return "a system-table instruction, which user-mode Windows refuses or emulates and a gauge has no use for";
    if (is_one_of(id, {X86_INS_INT3, X86_INS_INT1}))
        return "a breakpoint, which ends the simulator's process when no debugger is attached";
    // The group test catches interrupt forms whose ids are not in the list.
    if (is_one_of(id, {X86_INS_INT, X86_INS_INTO, X86_INS_SYSENTER, X86_INS_SYSCALL}) || in_group(insn, X86_GRP_INT))
        return "a software interrupt or system call; a gauge calls nothing but the simulator's panel services";
    if (is_one_of(id, {X86_INS_UD0, X86_INS_UD2, X86_INS_UD2B}))
        return "an undefined instruction, which raises an invalid-opcode fault";
    if (is_one_of(id, {X86_INS_LCALL, X86_INS_LJMP, X86_INS_RETF, X86_INS_IRET, X86_INS_IRETD}) ||
        in_group(insn, X86_GRP_IRET))
        return "a far transfer to another code segment, which a flat 32-bit module never makes";
    // Only operand 0, the destination, is tested, so a mov or pop into a segment register is
    // refused while a mov out of one passes.
    if (is_one_of(id, {X86_INS_LDS, X86_INS_LES, X86_INS_LFS, X86_INS_LGS, X86_INS_LSS}) ||
        (is_one_of(id, {X86_INS_MOV, X86_INS_POP}) && operand_is(x, 0, is_segment)))
        return "a load of a segment register, which a flat 32-bit module never makes";
    if (is_one_of(id, {X86_INS_CLI, X86_INS_STI, X86_INS_HLT, X86_INS_WBINVD, X86_INS_INVD, X86_INS_CLTS,
                       X86_INS_LMSW, X86_INS_LGDT, X86_INS_LIDT, X86_INS_LLDT, X86_INS_LTR, X86_INS_INVLPG,
                       X86_INS_INVLPGA, X86_INS_INVPCID, X86_INS_RDMSR, X86_INS_WRMSR, X86_INS_RDPMC,
                       X86_INS_SYSEXIT, X86_INS_SYSRET, X86_INS_SWAPGS, X86_INS_MONITOR, X86_INS_MWAIT,
                       X86_INS_XSETBV, X86_INS_XRSTORS, X86_INS_XSAVES, X86_INS_RSM}) ||
        in_group(insn, X86_GRP_PRIVILEGE) || in_group(insn, X86_GRP_VM))
        return std::string("a privileged instruction") + FAULTS_IN_USER_MODE;
    // An empty refusal means the instruction may run.
    return "";
}

// A far call or jump whose operand is a register (FF /3 or FF /5 with
// mod 3) does not decode, and the emulator library ends the process when it
// meets one: named here, so that the message says what it is.
InstructionCheck far_through_register(std::span<const uint8_t> bytes) {
    static const char* const REGISTERS[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    size_t at = 0;
    // Skips the prefixes, so that for 66 FF D8 the opcode FF is read at index 1.
    while (at < bytes.size() && is_one_of(bytes[at], LEGACY_PREFIXES))
        ++at;
    // The FF opcode and a ModRM byte after it are both needed; otherwise the result has length 0,
    // which check treats as no match.
    if (at + 1 >= bytes.size() || bytes[at] != 0xFF) return {};
    const uint8_t modrm = bytes[at + 1];
    const int reg = (modrm >> 3) & 7;
    // For ModRM 0xD8, mod is 3, reg is 3 and rm is 0, which gives "lcall eax" with length at + 2,
    // that is 2 when there are no prefixes.
    if ((modrm >> 6) != 3 || (reg != 3 && reg != 5)) return {};
    InstructionCheck out;
    out.length = static_cast<uint32_t>(at + 2);
    out.text = std::string(reg == 3 ? "lcall " : "ljmp ") + REGISTERS[modrm & 7];
    out.refusal = std::string("a far ") + (reg == 3 ? "call" : "jump") +
                  " through a register, which the processor refuses as an invalid opcode";
    return out;
}

}  // namespace

InstructionChecker::InstructionChecker() {
    csh handle = 0;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK)
        throw EmulationFault("cannot start the x86 instruction decoder");
    // The handle is closed before this second throw, since a throwing constructor runs no
    // destructor.
    if (cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON) != CS_ERR_OK) {
        cs_close(&handle);
        throw EmulationFault("cannot start the x86 instruction decoder");
    }
    handle_ = handle;
}

InstructionChecker::~InstructionChecker() {
    // cs_close takes the address of a csh, so a local copy is passed.
    csh handle = handle_;
    if (handle) cs_close(&handle);
}

// The decoder refuses some instructions with a lock prefix the processor
// forbids on them; decoded without it, they are named as what they are.
InstructionCheck InstructionChecker::without_lock(std::span<const uint8_t> bytes, uint32_t address) const {
    size_t lock = 0;
    // Looks for the lock byte among the leading prefixes; any other byte ends the search with no
    // match.
    while (lock < bytes.size() && bytes[lock] != 0xF0 &&
           is_one_of(bytes[lock], {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF2, 0xF3}))
        ++lock;
    if (lock >= bytes.size() || bytes[lock] != 0xF0) return {};
    std::vector<uint8_t> rest(bytes.begin(), bytes.end());
    // Only the lock byte is removed, so the retry decodes the same instruction with its other
    // prefixes.
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(lock));
    // The retry can remove a further lock byte in turn; each pass is one byte shorter, so the
    // recursion ends.
    InstructionCheck inner = check(rest, address);
    if (!inner.length) return {};
    InstructionCheck out;
    // The removed byte is added back, so the length covers the whole original instruction.
    out.length = inner.length + 1;
    out.text = "lock " + inner.text;
    out.refusal = "a lock prefix on an instruction that does not allow one, which the processor refuses as an "
                  "invalid opcode";
    return out;
}

InstructionCheck InstructionChecker::check(std::span<const uint8_t> bytes, uint32_t address) const {
    InstructionCheck out;
    cs_insn* raw = nullptr;
    // Fifteen bytes is the longest x86 instruction, and only one instruction is asked for, so
    // count is 0 or 1.
    const size_t count = cs_disasm(handle_, bytes.data(), std::min<size_t>(bytes.size(), 15), address, 1, &raw);
    const std::unique_ptr<cs_insn, void (*)(cs_insn*)> insn(raw, [](cs_insn* p) {
        if (p) cs_free(p, 1);
    });
    if (count == 0) {
        if (InstructionCheck far = far_through_register(bytes); far.length) return far;
        if (InstructionCheck locked = without_lock(bytes, address); locked.length) return locked;
        // Fewer than 15 bytes means the instruction may run past the end of the code, so the
        // failure is put down to that end rather than to the processor.
        out.refusal = bytes.size() < 15 ? "bytes that do not decode as an x86 instruction before the module's code ends"
                                        : "bytes that do not decode as an x86 instruction, which the processor "
                                          "refuses as an invalid opcode";
        return out;
    }
    out.length = insn->size;
    out.text = insn->mnemonic;
    if (insn->op_str[0]) out.text += std::string(" ") + insn->op_str;
    // The lock scan covers only this instruction's own bytes, because the decoder reports just the
    // last lock or repeat prefix.
    out.refusal = refusal_of(*insn, has_lock(bytes.first(out.length)));
    return out;
}

// Empty text comes from check's generic refusal, which sets no text.
std::string quoted(const InstructionCheck& instruction) {
    return instruction.text.empty() ? "an undecodable instruction" : "`" + instruction.text + "`";
}

}  // namespace emu
