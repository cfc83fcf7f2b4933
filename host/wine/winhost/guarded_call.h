// The call thunk: calls a routine the way the simulator's compiled code
// does (__stdcall arguments pushed right to left, the x87 unit at the control
// word given), and records what the simulator relies on before and after.
// Written in assembly (guarded_call.S), so that no compiler-made frame
// stands between the host and the callee.
#pragma once

#include <stdint.h>

extern "C" {

// Field offsets are fixed: guarded_call.S addresses them by number.
struct GuardedCall {
    uint32_t routine;       // 0
    uint32_t count;         // 4: arguments, at most 4
    uint32_t args[4];       // 8: args[0] is the first argument (pushed last)
    uint32_t control_word;  // 24: loaded before the call
    // Filled in by the thunk.
    uint32_t esp_before;    // 28: ESP at the call, the arguments on the stack
    uint32_t esp_after;     // 32: ESP after the routine returned
    uint32_t eax;           // 36
    uint32_t ebx, esi, edi, ebp;  // 40..52: after the call
    uint32_t aborted;       // 56: 1 when the call was backed out of (zephel_abort_call)
    uint8_t env_before[28]; // 60: FNSTENV image just before the call
    uint8_t fpu_after[108]; // 88: FNSAVE image just after the call (registers in ST order)
    uint32_t marks[4];      // 196: left in EBX, ESI, EDI, EBP before the call (gau::kPreserved)
};

void zephel_guarded_call(GuardedCall* call);
// Leaves the call in progress at once: the stack as the thunk found it, the
// x87 unit reset, `aborted` set. For the exception handler and the service
// stubs that must not return into the module.
[[noreturn]] void zephel_abort_call(void);
// Non-zero while the routine runs.
extern volatile uint32_t zephel_in_call;
}

static_assert(__builtin_offsetof(GuardedCall, control_word) == 24, "thunk offsets");
static_assert(__builtin_offsetof(GuardedCall, aborted) == 56, "thunk offsets");
static_assert(__builtin_offsetof(GuardedCall, fpu_after) == 88, "thunk offsets");
static_assert(__builtin_offsetof(GuardedCall, marks) == 196, "thunk offsets");
