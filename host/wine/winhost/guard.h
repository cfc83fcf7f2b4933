// Guarded calls into the loaded module, and the panel services table of
// __stdcall stubs that record what the module asks of the simulator.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "host/wine/protocol.h"

struct CallOutcome {
    uint32_t eax = 0;
    uint64_t st0_bits = 0;  // ST(0) stored as a double, for value callbacks
    std::vector<zephel::wire::ServiceRecord> services;
    std::vector<gau::BreachRecord> breaches;
};

// Installs the exception handler that backs a faulting call out.
void guard_init();
// The module whose writable sections are made read-only while its code runs.
void guard_module(HMODULE module);
// The address of the panel services table for ImportTable.
uint32_t services_table_address();
// Calls `routine` the way `kind` says, with `values` as the protocol gives
// them. The module's writable sections are read-only during the call, and
// with `stay_guarded` after it too, until guard_writes_end: for calls that
// follow one another with no host write between them.
CallOutcome guarded_call(HMODULE module, gau::CallKind kind, uint32_t routine,
                         const std::vector<uint32_t>& values, bool stay_guarded = false);
// The module's writable sections writable again.
void guard_writes_end();
// What a host write to [address, address + size) needs: the writable
// sections it touches writable again; true when it lies wholly inside one,
// so that it is known to be writable.
bool open_for_write(uint32_t address, uint32_t size);
