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
// Calls `routine` the way `kind` says, with `values` as the protocol gives them.
CallOutcome guarded_call(HMODULE module, gau::CallKind kind, uint32_t routine,
                         const std::vector<uint32_t>& values);
