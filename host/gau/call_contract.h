// The calling contract between the simulator and the module: the Windows
// __stdcall convention as the simulator's compiled code relies on it. Every
// call from the host is one of a few kinds; each kind says what arguments it
// pushes and what the callee must leave behind. Both loaders hold a call to
// this: the emulator (host/emu) and the Win32 host program under Wine
// (host/wine/winhost), which is why this header is compiled on both sides and
// uses nothing but fixed-width types. A broken rule is a BreachRecord, put in
// words by describe_breach, so that both backends report it alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/simulator.h"

namespace gau {

// The simulator's call shapes. The numbers travel between the workbench and
// the Win32 host program.
enum class CallKind : uint8_t {
    LibraryEntry = 1,  // (module handle, reason, null); integer result in EAX
    ModuleRoutine,     // no arguments, no result
    Routine,           // a standard gauge routine without arguments
    RoutineWithArg,    // install or generate: one 32-bit argument
    ValueCallback,     // one element pointer; 64-bit float result in ST(0)
    MouseFunction,     // pointer to the click point and flags; 32-bit result in EAX
};

// The other way: the panel services entries the module calls, each
// __stdcall too, with the 32-bit arguments it pushes; 0 for an entry the
// module never calls.
constexpr uint32_t service_arguments(int index) {
    switch (index) {
        case SERVICE_ELEMENT_LIST_QUERY:
        case SERVICE_ELEMENT_LIST_INITIALIZE:
        case SERVICE_ELEMENT_LIST_UPDATE:
        case SERVICE_ELEMENT_LIST_PLOT:
        case SERVICE_ELEMENT_LIST_KILL: return 1;  // element
        case SERVICE_ELEMENT_LIST_INSTALL:
        case SERVICE_ELEMENT_LIST_GENERATE:
        case SERVICE_TRIGGER_KEY_EVENT: return 2;  // element and handle or phase; key event and parameter
        default: return 0;
    }
}

// What a kind of call leaves: the callee removes its own arguments and
// leaves exactly its x87 results.
struct CallShape {
    uint32_t argument_bytes;
    uint32_t x87_results;
};

constexpr CallShape shape(CallKind kind) {
    switch (kind) {
        case CallKind::LibraryEntry: return {12, 0};
        case CallKind::ModuleRoutine:
        case CallKind::Routine: return {0, 0};
        case CallKind::RoutineWithArg: return {4, 0};
        case CallKind::ValueCallback: return {4, 1};
        case CallKind::MouseFunction: return {8, 0};
    }
    return {0, 0};
}

// The registers a __stdcall routine gives back as it found them, with the
// marks the host leaves in them before each call. A breach names one by its
// index here.
struct PreservedRegister {
    const char* name;
    uint32_t mark;
};
constexpr PreservedRegister kPreserved[] = {
    {"EBX", 0xB0B0B0B0u},
    {"ESI", 0x5151E51Eu},
    {"EDI", 0xD1D1D1D1u},
    {"EBP", 0xEB0EB0EBu},
};
constexpr uint32_t kPreservedCount = sizeof kPreserved / sizeof kPreserved[0];

// The simulator's process runs the x87 unit at 53-bit precision: the Windows
// default control word (all exceptions masked, round to nearest). The mask
// covers what a routine must not change: exception masks, precision, rounding.
constexpr uint16_t kControlWord = 0x027F;
constexpr uint16_t kControlWordMask = 0x1F3F;
constexpr bool control_word_kept(uint16_t found) { return (found & kControlWordMask) == (kControlWord & kControlWordMask); }

// Windows' exception codes a module's code may raise.
constexpr uint32_t kAccessViolation = 0xC0000005u;
enum Access : uint32_t { kRead = 0, kWrite = 1, kExecute = 8 };  // ExceptionInformation[0]

// What a guarded call found wrong. Numbers a, b, c, d as listed.
enum class Breach : uint32_t {
    StackArguments = 1,  // a: bytes removed (signed), b: bytes the routine takes
    Register,            // a: index in kPreserved, b: value found
    X87Depth,            // a: values left, b: values expected
    X87ControlWord,      // a: control word found, b: control word set
    UnknownService,      // a: panel services entry index
    Exception,           // a: Windows exception code, b: address of the instruction, c: Access (access
                         //   violations), d: the address accessed, e: bytes accessed (0: not known)
    TooManyServiceCalls, // a: the limit
};

struct BreachRecord {
    Breach kind;
    uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
};

// What a callee left, as the host found it once the call returned.
struct CallEnd {
    int32_t removed;                      // argument bytes taken off the stack
    uint32_t preserved[kPreservedCount];  // the registers, in kPreserved's order
    uint32_t x87_values;                  // values left on the x87 stack
    uint16_t control_word;
};

// The rules of `kind` that `end` breaks, in the order of Breach.
std::vector<BreachRecord> breaches_of(CallKind kind, const CallEnd& end);

// How the backend that saw a breach places addresses in the module.
class AddressWords {
public:
    virtual ~AddressWords() = default;
    virtual bool in_image(uint32_t address) const = 0;
    // "0x10001234 (.text+0x234)" for an address in the image, else the address.
    virtual std::string describe(uint32_t address) const = 0;
    // " (`div ecx`)" for the instruction at an address, where the backend can
    // decode it; else empty.
    virtual std::string instruction_at(uint32_t) const { return ""; }
};

// The breach in words, without the routine's name, which the caller puts first.
std::string describe_breach(const BreachRecord& breach, const AddressWords& where);
// Several, joined by "; ".
std::string describe_breaches(const std::vector<BreachRecord>& breaches, const AddressWords& where);
// A Windows exception code in words.
std::string exception_name(uint32_t code);

}  // namespace gau
