/*
 * Finds where a call broke the __stdcall contract and puts each breach into words for either
 * backend. breaches_of compares the CallEnd a callee left with its kind's CallShape, the register
 * marks and the control word, and yields BreachRecords. describe_breach turns one record into a
 * sentence, using AddressWords to place addresses, and describe_breaches joins several. Exceptions
 * are named by exception_name, and access violations are split by access kind and by whether the
 * address is in the image.
 */
#include "host/gau/call_contract.h"

#include <cstdio>

namespace gau {

namespace {

// printf's own forms: the header's hex() is not built into the Win32 host program.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

// Four upper-case, zero-padded digits for control words: 0x27F prints as 0x027F.
std::string hex4(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

// Eight digits, as exception codes are written: 0xC0000005.
std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string access_violation(const BreachRecord& b, const AddressWords& where) {
    // Reads the Exception fields: b is the faulting instruction, c the access kind, d the address
    // touched, and e the bytes, where 0 leaves the count out. Execution is worded by whether the
    // target is in the image. A write inside the image gets its own wording, and every other
    // access gets the plain access-violation line.
    const uint32_t eip = b.b, access = b.c, at = b.d, bytes = b.e;
    if (access == kExecute)
        return where.in_image(at) ? "executed " + where.describe(at) + ", which is not code of the module"
                                  : "ran code at " + where.describe(at) +
                                        ", outside the module's image and the panel service stubs";
    const std::string did = std::string(access == kWrite ? " wrote " : " read ") +
                            (bytes ? std::to_string(bytes) + " bytes " : "") + "at " + where.describe(at);
    if (access == kWrite && where.in_image(at))
        return "code at " + where.describe(eip) + did +
               ", inside the module's own image; its records are written only by the simulator";
    return "code at " + where.describe(eip) + did + ", which it may not (access violation)";
}

}  // namespace

// Unlisted codes come out as plain "exception"; describe_breach still adds the code in hex.
std::string exception_name(uint32_t code) {
    switch (code) {
        case kAccessViolation: return "access violation";
        case 0xC000001Du: return "illegal instruction";
        case 0xC0000096u: return "privileged instruction";
        case 0xC0000094u: return "integer division by zero";
        case 0xC0000095u: return "integer overflow";
        case 0xC000008Cu: return "array bounds exceeded";
        case 0xC0000090u: return "floating-point invalid operation";
        case 0xC00002B4u: return "SIMD floating-point error";
        case 0xC00000FDu: return "stack overflow";
        case 0x80000002u: return "datatype misalignment";
        case 0x80000003u: return "breakpoint";
        case 0x80000004u: return "single step";
        default: return "exception";
    }
}

// Checks follow Breach order: argument bytes, each preserved register against its mark, x87 depth,
// then the control word under kControlWordMask. removed is signed, so taking too many bytes is
// caught as well as too few. A ValueCallback that removes nothing yields removed 0 against 4.
std::vector<BreachRecord> breaches_of(CallKind kind, const CallEnd& end) {
    const CallShape expect = shape(kind);
    std::vector<BreachRecord> out;
    if (end.removed != static_cast<int32_t>(expect.argument_bytes))
        out.push_back({Breach::StackArguments, static_cast<uint32_t>(end.removed), expect.argument_bytes});
    for (uint32_t r = 0; r < kPreservedCount; ++r)
        if (end.preserved[r] != kPreserved[r].mark) out.push_back({Breach::Register, r, end.preserved[r]});
    if (end.x87_values != expect.x87_results) out.push_back({Breach::X87Depth, end.x87_values, expect.x87_results});
    if (!control_word_kept(end.control_word)) out.push_back({Breach::X87ControlWord, end.control_word, kControlWord});
    return out;
}

std::string describe_breach(const BreachRecord& b, const AddressWords& where) {
    switch (b.kind) {
        case Breach::StackArguments:
            return "removed " + std::to_string(static_cast<int32_t>(b.a)) +
                   " bytes of arguments from the stack, but takes " + std::to_string(b.b) +
                   " (a __stdcall routine removes exactly its own arguments)";
        case Breach::Register:
            return std::string("did not preserve ") + (b.a < kPreservedCount ? kPreserved[b.a].name : "a register") +
                   ", which a __stdcall routine must keep";
        case Breach::X87Depth:
            return "left " + std::to_string(b.a) + " values on the x87 stack, expected " + std::to_string(b.b) +
                   (b.b ? " (a 64-bit float result leaves in ST(0))" : "");
        case Breach::X87ControlWord:
            return "changed the x87 control word from " + hex4(b.b) + " to " + hex4(b.a) +
                   ", which the simulator's code relies on";
        // The byte offset is the index times 4: entry 5 shows 0x14.
        case Breach::UnknownService:
            return "called panel services entry " + std::to_string(b.a) + " (byte offset " + hex(b.a * 4u) +
                   "), which the module never calls";
        case Breach::TooManyServiceCalls:
            return "made more than " + std::to_string(b.a) + " panel service calls in one call";
        case Breach::Exception:
            // Other exceptions name the code, the faulting address and, where the backend decodes
            // it, the instruction.
            if (b.a == kAccessViolation) return access_violation(b, where);
            return "raised " + exception_name(b.a) + " (" + hex8(b.a) + ") at " + where.describe(b.b) +
                   where.instruction_at(b.b) + ", which would crash the simulator";
    }
    // Reached only when b.kind holds a value no case names.
    return "broke the calling contract (breach " + std::to_string(static_cast<uint32_t>(b.kind)) + ")";
}

std::string describe_breaches(const std::vector<BreachRecord>& breaches, const AddressWords& where) {
    std::string out;
    // The separator goes before every description but the first, and an empty vector gives an
    // empty string.
    for (const BreachRecord& b : breaches) out += (out.empty() ? "" : "; ") + describe_breach(b, where);
    return out;
}

}  // namespace gau
