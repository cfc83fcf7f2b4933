/*
 * Runs module routines on the processor under guards and turns what happened into a CallOutcome.
 * It fills a services table with __stdcall stubs that only record calls into a fixed array. It
 * installs a vectored exception handler that sends a faulting call to zephel_abort_call. While
 * module code runs it makes the module's writable sections read-only, grouped into runs that each
 * change with one VirtualProtect. guarded_call sets up the arguments and resets the shared state,
 * runs the call, then reports either what aborted it or what gau::breaches_of finds in the
 * registers and x87 state. guard_init comes before any call, and guard_module comes whenever the
 * module changes.
 */
#include "guard.h"

#include <string.h>

#include <utility>

#include "frame/simulator.h"
#include "guarded_call.h"

using namespace zephel::wire;
using gau::Breach;
using gau::CallKind;

namespace {

// ---- the panel services table -------------------------------------------------
// Every stub removes its own arguments (__stdcall) and only records the call:
// no allocation, so that a call backed out of anywhere leaves nothing locked.
ServiceRecord g_calls[kServiceCallLimit];
// Written by the stubs and the exception handler while module code runs, and read by guarded_call
// afterwards, also after an abort.
volatile uint32_t g_call_count = 0;
volatile int32_t g_unknown_entry = -1;
volatile uint32_t g_overflow = 0;

void record(int32_t index, uint32_t first, uint32_t second) {
    // A call beyond kServiceCallLimit is not stored. It sets the overflow flag and aborts, and
    // guarded_call reports that as TooManyServiceCalls.
    if (g_call_count >= kServiceCallLimit) {
        g_overflow = 1;
        zephel_abort_call();
    }
    g_calls[g_call_count] = {index, first, second};
    g_call_count = g_call_count + 1;
}

// Index is a template argument because the stub receives nothing else that tells which entry was
// called.
template <int Index>
void __stdcall element_service(uint32_t element) { record(Index, element, 0); }
template <int Index>
void __stdcall element_service_with_arg(uint32_t element, uint32_t argument) { record(Index, element, argument); }
void __stdcall trigger_key_event(uint32_t event, uint32_t parameter) { record(SERVICE_TRIGGER_KEY_EVENT, event, parameter); }
// An entry the module has no business calling: how many arguments it pushed
// is unknown, so the call cannot go on.
template <int Index>
void __stdcall unused_entry() {
    g_unknown_entry = Index;
    zephel_abort_call();
}

// Chooses each entry's stub at compile time. The key event entry gets its own stub, indexes with
// one or two arguments get recording stubs, and every other index gets the aborting stub.
template <int Index>
constexpr void* entry() {
    if constexpr (Index == SERVICE_TRIGGER_KEY_EVENT)
        return reinterpret_cast<void*>(&trigger_key_event);
    else if constexpr (gau::service_arguments(Index) == 1)
        return reinterpret_cast<void*>(&element_service<Index>);
    else if constexpr (gau::service_arguments(Index) == 2)
        return reinterpret_cast<void*>(&element_service_with_arg<Index>);
    else
        return reinterpret_cast<void*>(&unused_entry<Index>);
}

// Expands to one assignment per index, so each entry gets its own instantiated stub.
template <size_t... I>
void fill_table(void** table, std::index_sequence<I...>) {
    ((table[I] = entry<static_cast<int>(I)>()), ...);
}

void* g_services[PANEL_SERVICE_TABLE_ENTRIES];

// ---- faults ---------------------------------------------------------------------
volatile LONG g_exception_seen = 0;
EXCEPTION_RECORD g_exception;
uint32_t g_exception_eip = 0;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
    // Exceptions outside a guarded call are left to other handlers. Inside a call, execution
    // resumes at zephel_abort_call instead of the faulting instruction.
    if (!zephel_in_call) return EXCEPTION_CONTINUE_SEARCH;
    // Only the first exception of a call is kept, so a second fault on the way out does not
    // overwrite it.
    if (InterlockedExchange(&g_exception_seen, 1) == 0) {
        g_exception = *info->ExceptionRecord;
        g_exception_eip = info->ContextRecord->Eip;
    }
    info->ContextRecord->Eip = reinterpret_cast<DWORD>(&zephel_abort_call);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// ---- the module's writable sections ----------------------------------------------
// Made read-only while module code runs: each page keeps its other rights
// (a section may share a page with code), only the right to write goes.
// Changing a page's rights costs far more than a call, so the sections are
// made plainly writable once, as runs of pages of one kind, and each run
// changes with one VirtualProtect; a run stays read-only from one call to
// the next unless the host writes into it between them.
struct Run {
    // writable and read_only are the two protections the run switches between. guarded says which
    // one it has now, so guard skips a VirtualProtect that would change nothing.
    uint8_t* at;
    SIZE_T size;
    DWORD writable, read_only;
    bool guarded;
};
std::vector<Run> g_runs;

DWORD without_write(DWORD protect) {
    // Only the low byte holds the access kind, and modifier bits above it are kept. A protection
    // without write access comes back unchanged.
    switch (protect & 0xFF) {
        case PAGE_READWRITE:
        case PAGE_WRITECOPY: return (protect & ~0xFFu) | PAGE_READONLY;
        case PAGE_EXECUTE_READWRITE:
        case PAGE_EXECUTE_WRITECOPY: return (protect & ~0xFFu) | PAGE_EXECUTE_READ;
        default: return protect;
    }
}

// Copy-on-write as plain write: the same to the module, one kind of page fewer.
DWORD plainly_writable(DWORD protect) {
    switch (protect & 0xFF) {
        case PAGE_WRITECOPY: return (protect & ~0xFFu) | PAGE_READWRITE;
        case PAGE_EXECUTE_WRITECOPY: return (protect & ~0xFFu) | PAGE_EXECUTE_READWRITE;
        default: return protect;
    }
}

// Walks VirtualQuery regions over [from, to), clipping the last at `to`, and keeps only regions
// that can be written, turning copy-on-write into plain write. A region that directly follows the
// last run with the same protection extends it, so two adjacent 4 KiB read-write regions become
// one 8 KiB run. A failed query ends the walk.
void add_runs(uint8_t* from, uint8_t* to) {
    for (uint8_t* at = from; at < to;) {
        MEMORY_BASIC_INFORMATION m{};
        if (!VirtualQuery(at, &m, sizeof m) || m.RegionSize == 0) break;
        uint8_t* end = static_cast<uint8_t*>(m.BaseAddress) + m.RegionSize;
        if (end > to) end = to;
        const DWORD writable = plainly_writable(m.Protect);
        DWORD old = 0;
        // True only for a writable page. VirtualProtect is called only when copy-on-write has to
        // become plain write, and a region it refuses is left out of the runs.
        if (without_write(writable) != writable &&
            (writable == m.Protect || VirtualProtect(at, static_cast<SIZE_T>(end - at), writable, &old))) {
            Run* last = g_runs.empty() ? nullptr : &g_runs.back();
            if (last && last->at + last->size == at && last->writable == writable)
                last->size += static_cast<SIZE_T>(end - at);
            else
                g_runs.push_back({at, static_cast<SIZE_T>(end - at), writable, without_write(writable), false});
        }
        at = end;
    }
}

void guard(Run& r, bool on) {
    if (r.guarded == on) return;
    DWORD old = 0;
    VirtualProtect(r.at, r.size, on ? r.read_only : r.writable, &old);
    r.guarded = on;
}

void set_read_only(bool read_only) {
    for (Run& r : g_runs) guard(r, read_only);
}

// The tag word sits at byte 8 of the FNSAVE area, two bits per register with 3 meaning empty. For
// example, tags 0xFFFC give 1 register in use.
int x87_values(const uint8_t* fnsave) {
    uint16_t tags = 0;
    memcpy(&tags, fnsave + 8, 2);
    int used = 0;
    for (int r = 0; r < 8; ++r) used += ((tags >> (2 * r)) & 3) != 3;
    return used;
}

uint64_t st0_as_double(const uint8_t* fnsave) {
    // The store the simulator's code makes after the call: FSTP m64 under
    // the Windows control word.
    uint64_t bits = 0;
    const uint16_t control = gau::kControlWord;
    // The 80-bit ST0 value starts at byte 28, after the 28-byte environment of the FNSAVE area.
    asm volatile("fldcw %1\n\tfldt %2\n\tfstpl %0" : "=m"(bits) : "m"(control), "m"(*(const uint8_t(*)[10])(fnsave + 28)));
    return bits;
}

int32_t g_point[2];  // the click point a mouse function receives

}  // namespace

// The handler is added first in the vectored chain, so it sees faults before other vectored
// handlers.
void guard_init() {
    fill_table(g_services, std::make_index_sequence<PANEL_SERVICE_TABLE_ENTRIES>());
    AddVectoredExceptionHandler(1, on_exception);
}

uint32_t services_table_address() { return reinterpret_cast<uint32_t>(g_services); }

void guard_module(HMODULE module) {
    // The previous module's runs are made writable again before they are dropped. A null module
    // leaves no runs, so later calls guard nothing.
    set_read_only(false);
    g_runs.clear();
    if (!module) return;
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s)
        if ((s->Characteristics & IMAGE_SCN_MEM_WRITE) && s->Misc.VirtualSize)
            add_runs(base + s->VirtualAddress, base + s->VirtualAddress + s->Misc.VirtualSize);
}

void guard_writes_end() { set_read_only(false); }

// Opens every run overlapping [address, address + size) until the next guarded call. It returns
// true only when a single run holds the whole span, so a span crossing two runs returns false even
// though both are opened.
bool open_for_write(uint32_t address, uint32_t size) {
    const auto* from = reinterpret_cast<const uint8_t*>(address);
    bool inside = false;
    for (Run& r : g_runs) {
        if (from + size <= r.at || from >= r.at + r.size) continue;
        guard(r, false);
        inside |= from >= r.at && size <= r.size - static_cast<SIZE_T>(from - r.at);
    }
    return inside;
}

CallOutcome guarded_call(HMODULE module, CallKind kind, uint32_t routine, const std::vector<uint32_t>& values,
                         bool stay_guarded) {
    GuardedCall call{};
    call.routine = routine;
    call.control_word = gau::kControlWord;
    for (uint32_t r = 0; r < gau::kPreservedCount; ++r) call.marks[r] = gau::kPreserved[r].mark;
    // A value the caller did not give reads as 0.
    auto value = [&](size_t i) { return i < values.size() ? values[i] : 0u; };
    switch (kind) {
        case CallKind::LibraryEntry:
            // The library entry gets the module handle, the reason from values[0] and a zero third
            // argument.
            call.count = 3;
            call.args[0] = reinterpret_cast<uint32_t>(module);
            call.args[1] = value(0);
            call.args[2] = 0;
            break;
        case CallKind::ModuleRoutine:
        case CallKind::Routine: call.count = 0; break;
        case CallKind::RoutineWithArg:
        case CallKind::ValueCallback:
            call.count = 1;
            call.args[0] = value(0);
            break;
        case CallKind::MouseFunction:
            // The mouse function receives a pointer to the point, kept in g_point outside the
            // stack, and the flags.
            g_point[0] = static_cast<int32_t>(value(0));
            g_point[1] = static_cast<int32_t>(value(1));
            call.count = 2;
            call.args[0] = reinterpret_cast<uint32_t>(g_point);
            call.args[1] = value(2);
            break;
    }
    // This state is shared across calls, so it is reset before each one.
    g_call_count = 0;
    g_unknown_entry = -1;
    g_overflow = 0;
    g_exception_seen = 0;

    set_read_only(true);
    zephel_guarded_call(&call);
    // With stay_guarded the sections stay read-only until the host writes. open_for_write then
    // opens only the runs a write touches.
    if (!stay_guarded) set_read_only(false);

    CallOutcome out;
    out.services.assign(g_calls, g_calls + g_call_count);
    auto breach = [&](Breach k, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
        out.breaches.push_back({k, a, b, c, d});
    };
    // An aborted call reports at most one breach, checked in the order exception, unknown entry,
    // overflow, and its registers are not checked. Services recorded before the abort are still
    // returned.
    if (call.aborted) {
        if (g_exception_seen) {
            const uint32_t access = g_exception.NumberParameters >= 2 ? g_exception.ExceptionInformation[0] : 0;
            const uint32_t address = g_exception.NumberParameters >= 2 ? g_exception.ExceptionInformation[1] : 0;
            breach(Breach::Exception, g_exception.ExceptionCode, g_exception_eip, access, address);
        } else if (g_unknown_entry >= 0) {
            breach(Breach::UnknownService, static_cast<uint32_t>(g_unknown_entry));
        } else if (g_overflow) {
            breach(Breach::TooManyServiceCalls, kServiceCallLimit);
        }
        return out;
    }
    out.eax = call.eax;
    gau::CallEnd end{};
    // The change in esp across the call, which breaches_of judges as what the routine removed.
    end.removed = static_cast<int32_t>(call.esp_after - call.esp_before);
    const uint32_t found[gau::kPreservedCount] = {call.ebx, call.esi, call.edi, call.ebp};
    memcpy(end.preserved, found, sizeof found);
    memcpy(&end.control_word, call.fpu_after, 2);
    end.x87_values = static_cast<uint32_t>(x87_values(call.fpu_after));
    out.breaches = gau::breaches_of(kind, end);
    // ST0 is read only when the call kind returns one x87 value and exactly one register is in
    // use.
    if (gau::shape(kind).x87_results == 1 && end.x87_values == 1) out.st0_bits = st0_as_double(call.fpu_after);
    return out;
}
