/*
 * Runs a 32-bit Windows module in the Unicorn x86 emulator under the calling contract's rules. The
 * constructor checks where the image will sit and maps the image, a table of return stubs for
 * panel services, a stack and a return trap. It then installs the hooks, calls the library entry
 * and checks ImportTable's identifier. Each call writes a frame whose return address is the trap,
 * presets the registers and the x87 unit, and runs until the trap. It then turns what the shared
 * Hooks state recorded (a rule violation, an exception from on_service, or an emulator error) into
 * an EmulationFault, and checks the stack, preserved registers and x87 state against the contract.
 * Image code is mapped without execute permission, so the first fetch of each instruction passes
 * the instruction check in admit.
 */
#include "host/emu/emulated_module.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <sstream>

#include "frame/simulator.h"
#include "host/backend.h"
#include "host/emu/instruction_check.h"
#include "host/emu/x87.h"
#include "host/hex.h"

namespace emu {

using gau::BreachRecord;
using gau::CallKind;
using gau::PeImage;
using gau::PeSection;

namespace {

constexpr uint32_t PAGE = 0x1000;

// ImportTable's fields, where the simulator finds them.
const zephel::RecordLayout::ImportTable& import_table_fields() {
    // A copy of the win32 layout's ImportTable offsets, made once on first use.
    static const zephel::RecordLayout::ImportTable fields = zephel::RecordLayout::win32().import_table;
    return fields;
}

using zephel::hex;

// Rounds up to the next page. For example, 0x1801 becomes 0x2000 and 0x2000 stays.
uint32_t page_up(uint32_t v) { return (v + PAGE - 1) & ~(PAGE - 1); }

// The emulator's error codes in words of this workbench.
std::string emulator_error(uc_err err) {
    switch (err) {
        case UC_ERR_OK: return "no error";
        case UC_ERR_NOMEM: return "out of memory";
        case UC_ERR_READ_UNMAPPED: case UC_ERR_WRITE_UNMAPPED: case UC_ERR_FETCH_UNMAPPED:
            return "an access to memory that is not mapped";
        case UC_ERR_READ_PROT: case UC_ERR_WRITE_PROT: case UC_ERR_FETCH_PROT:
            return "an access the memory's protection forbids";
        case UC_ERR_READ_UNALIGNED: case UC_ERR_WRITE_UNALIGNED: case UC_ERR_FETCH_UNALIGNED:
            return "an unaligned access";
        case UC_ERR_INSN_INVALID: return "an instruction the emulator cannot run";
        case UC_ERR_EXCEPTION: return "a processor exception";
        case UC_ERR_MAP: return "a memory range that is taken, empty or not page aligned";
        case UC_ERR_ARG: return "an argument the emulator refuses";
        default: return "emulator error " + std::to_string(static_cast<int>(err));
    }
}

// The exception Windows raises for an x86 exception vector the module's
// code caused, which the simulator would see.
uint32_t windows_exception(uint32_t vector) {
    // Any vector not listed falls to the default code.
    switch (vector) {
        case 0: return 0xC0000094u;   // integer division by zero (or a quotient too large)
        case 1: return 0x80000004u;   // single step
        case 3: return 0x80000003u;   // breakpoint
        case 4: return 0xC0000095u;   // integer overflow (into)
        case 5: return 0xC000008Cu;   // array bounds exceeded (bound)
        case 13: return 0xC0000096u;  // a general protection fault in user mode: privileged instruction
        case 16: return 0xC0000090u;  // an unmasked x87 error, the usual one
        case 17: return 0x80000002u;  // datatype misalignment
        case 19: return 0xC00002B4u;  // SIMD floating-point error
        default: return 0xC000001Du;  // illegal instruction
    }
}

// Names a services table index for messages. Unknown indices get a generic name.
const char* service_name(int index) {
    switch (index) {
        case SERVICE_ELEMENT_LIST_QUERY: return "element_list_query";
        case SERVICE_ELEMENT_LIST_INSTALL: return "element_list_install";
        case SERVICE_ELEMENT_LIST_INITIALIZE: return "element_list_initialize";
        case SERVICE_ELEMENT_LIST_UPDATE: return "element_list_update";
        case SERVICE_ELEMENT_LIST_GENERATE: return "element_list_generate";
        case SERVICE_ELEMENT_LIST_PLOT: return "element_list_plot";
        case SERVICE_ELEMENT_LIST_KILL: return "element_list_kill";
        case SERVICE_TRIGGER_KEY_EVENT: return "trigger_key_event";
        default: return "an unused entry";
    }
}

// The emulator's names of the preserved registers, in the contract's order.
constexpr int PRESERVED_REGISTERS[gau::kPreservedCount] = {UC_X86_REG_EBX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                                                            UC_X86_REG_EBP};

// The emulator library reserves 1 GiB of address space for translated code
// when it starts, and ends the process when it cannot (under a tight
// `ulimit -v`). Reserving the same room first, and giving it back, turns
// that into a message.
constexpr size_t TRANSLATOR_RESERVE = (size_t{1} << 30) + (size_t{64} << 20);

// Reserves the emulator's translation room with no access and no commit, and releases it at once.
// A failure here becomes a message instead of the process ending inside the emulator.
bool translator_room() {
    void* room = ::mmap(nullptr, TRANSLATOR_RESERVE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    ::munmap(room, TRANSLATOR_RESERVE);
    return true;
}

}  // namespace

// State of the call in progress, shared with the emulator's hooks.
struct EmulatedModule::Hooks {
    // The hooks are static callbacks, so self is their way back to the module.
    EmulatedModule* self = nullptr;
    std::string violation;         // the first broken rule, if any
    std::exception_ptr pending;    // thrown by on_service
    uint64_t steps = 0;            // every instruction
    uint64_t module_steps = 0;     // instructions inside the image
    uc_hook code = 0, write = 0, invalid = 0, interrupt = 0;
    InstructionChecker checker;
    // The instruction last let through to the emulator's translator, whose
    // further bytes it fetches without a new check.
    uint32_t admitted_from = 0, admitted_to = 0;

    // Keeps only the first message, so a later stop in the same call cannot hide the original
    // cause.
    void stop(uc_engine* uc, std::string message) {
        if (violation.empty()) violation = std::move(message);
        // Fails only when nothing runs, and then there is nothing to stop.
        (void)uc_emu_stop(uc);
    }
    // A broken rule of the calling contract, in the words both backends use.
    void stop(uc_engine* uc, const BreachRecord& breach) { stop(uc, gau::describe_breach(breach, *self)); }
    // What Windows would raise as an access violation.
    void stop_access(uc_engine* uc, uint32_t eip, gau::Access access, uint32_t address, int size = 0) {
        stop(uc, BreachRecord{gau::Breach::Exception, gau::kAccessViolation, eip, access, address,
                              static_cast<uint32_t>(size)});
    }
    // Gives 0 when the register cannot be read, so reporting never fails.
    uint32_t eip(uc_engine* uc) const {
        uint32_t v = 0;
        return uc_reg_read(uc, UC_X86_REG_EIP, &v) == UC_ERR_OK ? v : 0;
    }
};

struct HookAccess {
    // Runs before every instruction. The instruction bound is checked first, counting all
    // instructions including stubs. Next an image address must lie in an executable section and is
    // counted as a module instruction. A service stub dispatches the call, and the return trap
    // passes. Any other address is an execute violation.
    static void on_code(uc_engine* uc, uint64_t address, uint32_t, void* user) {
        auto* h = static_cast<EmulatedModule::Hooks*>(user);
        EmulatedModule& m = *h->self;
        const auto at = static_cast<uint32_t>(address);
        if (++h->steps > m.options_.instruction_limit) {
            h->stop(uc, "did not return within " + std::to_string(m.options_.instruction_limit) +
                            " instructions (now at " + m.describe(at) + ")");
            return;
        }
        if (m.in_image(at)) {
            const PeSection* s = m.image_.section_at(at - m.base_);
            if (!s || !s->executable()) {
                h->stop_access(uc, at, gau::kExecute, at);
                return;
            }
            ++h->module_steps;
            return;
        }
        // A stub's index is its offset divided by the stub size. For example, SERVICE_STUBS + 3 *
        // SERVICE_STUB_SIZE is index 3.
        if (at >= SERVICE_STUBS && at < SERVICE_STUBS + SERVICES_ENTRIES * SERVICE_STUB_SIZE) {
            const uint32_t offset = at - SERVICE_STUBS;
            // Only a stub's first byte is a service entry. Later instructions in the stub are the
            // stub itself.
            if (offset % SERVICE_STUB_SIZE) return;  // inside a stub
            const int index = static_cast<int>(offset / SERVICE_STUB_SIZE);
            // An index with no argument count is not a service the simulator offers, so the call
            // stops.
            const uint32_t argc = gau::service_arguments(index);
            if (argc == 0) {
                h->stop(uc, BreachRecord{gau::Breach::UnknownService, static_cast<uint32_t>(index)});
                return;
            }
            uint32_t esp = 0;
            uint32_t args[2] = {0, 0};
            // The return address sits at esp, so the arguments start at esp + 4. At most two are
            // read.
            if (uc_reg_read(uc, UC_X86_REG_ESP, &esp) != UC_ERR_OK ||
                uc_mem_read(uc, esp + 4, args, 4 * argc) != UC_ERR_OK) {
                h->stop(uc, std::string("called ") + service_name(index) + " with its arguments off the stack");
                return;
            }
            // An exception from on_service is stored and emulation stopped. call() rethrows it
            // after uc_emu_start returns instead of letting it unwind through the emulator's
            // frames.
            if (m.on_service) {
                try {
                    m.on_service(ServiceCall{index, args[0], args[1]});
                } catch (...) {
                    h->pending = std::current_exception();
                    (void)uc_emu_stop(uc);
                }
            }
            return;
        }
        // The trap is the stop address given to uc_emu_start, so reaching it ends the run
        // normally.
        if (at == RETURN_TRAP) return;
        h->stop_access(uc, at, gau::kExecute, at);
    }

    // Fires for writes the emulated code makes anywhere in the image and stops the call as a write
    // access violation at the current EIP.
    static void on_image_write(uc_engine* uc, uc_mem_type, uint64_t address, int size, int64_t, void* user) {
        auto* h = static_cast<EmulatedModule::Hooks*>(user);
        h->admitted_from = h->admitted_to = 0;  // bytes once checked may be code no longer
        h->stop_access(uc, h->eip(uc), gau::kWrite, static_cast<uint32_t>(address), size);
    }

    // The module's code is mapped without execute permission, so the
    // translator asks here before it fetches any byte of it: the first fetch
    // of each instruction is at its start. An instruction is checked before
    // it is translated, because some of them end the whole process there.
    static bool admit(uc_engine* uc, EmulatedModule::Hooks& h, const PeSection& section, uint32_t at) {
        // Fetches of later bytes of the instruction just admitted pass without a second check.
        if (at >= h.admitted_from && at < h.admitted_to) return true;
        const EmulatedModule& m = *h.self;
        // Reads up to 15 bytes, the longest x86 instruction, but never past the section's end. For
        // example, 4 bytes before the end gives a 4-byte window.
        const uint32_t section_end = m.base_ + section.rva + section.virtual_size;
        uint8_t bytes[15] = {};
        const uint32_t available = std::min<uint32_t>(sizeof bytes, section_end - at);
        if (uc_mem_read(uc, at, bytes, available) != UC_ERR_OK) {
            h.stop(uc, "ran code at " + m.describe(at) + ", which the host cannot read");
            return false;
        }
        // A refused instruction stops the call before the translator sees it, and the message
        // quotes the instruction.
        const InstructionCheck insn = h.checker.check(std::span<const uint8_t>(bytes, available), at);
        if (!insn.refusal.empty()) {
            h.stop(uc, "would run " + quoted(insn) + " at " + m.describe(at) + ": " + insn.refusal +
                           "; the simulator would crash on it");
            return false;
        }
        // Records the admitted instruction's span for the fast path above.
        h.admitted_from = at;
        h.admitted_to = at + insn.length;
        return true;
    }

    // Reports the processor exception as the Windows exception code, at the current EIP.
    static void on_interrupt(uc_engine* uc, uint32_t vector, void* user) {
        auto* h = static_cast<EmulatedModule::Hooks*>(user);
        h->stop(uc, BreachRecord{gau::Breach::Exception, windows_exception(vector), h->eip(uc)});
    }

    // A protection fault on fetch in an executable section is the expected route into admit, and
    // its result tells the emulator whether to continue. Other fetch faults are execute violations
    // at their target. Data faults are reported as reads or writes at the current EIP.
    static bool on_invalid(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
        auto* h = static_cast<EmulatedModule::Hooks*>(user);
        const EmulatedModule& m = *h->self;
        const auto at = static_cast<uint32_t>(address);
        if (type == UC_MEM_FETCH_PROT && m.in_image(at)) {
            const PeSection* s = m.image_.section_at(at - m.base_);
            if (s && s->executable()) return admit(uc, *h, *s, at);
        }
        if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
            h->stop_access(uc, at, gau::kExecute, at);
            return false;
        }
        const bool reading = type == UC_MEM_READ_UNMAPPED || type == UC_MEM_READ_PROT;
        h->stop_access(uc, h->eip(uc), reading ? gau::kRead : gau::kWrite, at, size);
        return false;
    }
};

EmulatedModule::EmulatedModule(PeImage image) : EmulatedModule(std::move(image), Options{}) {}

EmulatedModule::EmulatedModule(PeImage image, Options options)
    : image_(std::move(image)), options_(options), hooks_(std::make_unique<Hooks>()) {
    hooks_->self = this;
    // A base given in the options replaces the image's ImageBase.
    base_ = options_.base ? options_.base : image_.image_base();
    if (base_ % PAGE) fault("the module base " + hex(base_) + " (ImageBase) is not page aligned");
    if (base_ < 0x10000) fault("the module base " + hex(base_) + " (ImageBase) lies in the lowest 64 KiB, where Windows maps nothing");
    // The end is computed in 64 bits, so an image reaching past 4 GiB is caught rather than
    // wrapped.
    const uint64_t end = uint64_t{base_} + page_up(image_.size_of_image());
    // Two half-open ranges overlap when each starts before the other ends.
    auto overlaps = [&](uint64_t lo, uint64_t hi) { return base_ < hi && lo < end; };
    if (end > 0x100000000ull || overlaps(STACK_BASE, STACK_BASE + STACK_SIZE) ||
        overlaps(SERVICES_TABLE, SERVICES_TABLE + PAGE) || overlaps(RETURN_TRAP, RETURN_TRAP + PAGE))
        fault("the module image at " + hex(base_) + " (ImageBase) with " + hex(image_.size_of_image()) +
              " bytes (SizeOfImage) collides with the host's own memory (stack at " + hex(STACK_BASE) +
              ", panel services at " + hex(SERVICES_TABLE) + " and " + hex(RETURN_TRAP) + ")");

    // Checked before uc_open, which is where the emulator takes its room.
    if (!translator_room())
        fault("cannot start the x86 emulator: it needs about 1.1 GiB of address space for translated code, more "
              "than the process may take (see ulimit -v)");
    // uc_ is reset on failure, so the destructor does not close an engine that never opened.
    if (uc_err err = uc_open(UC_ARCH_X86, UC_MODE_32, &uc_); err != UC_ERR_OK) {
        uc_ = nullptr;
        fault("cannot start the x86 emulator: " + emulator_error(err));
    }
    try {
        // The machine must be mapped and hooked before the library entry runs. The entry is called
        // with reason 1 (process attach) only when the image has an entry point, and a 0 result
        // refuses the load. The ImportTable identifier is then read from the image that entry left
        // behind and must match before the module is accepted.
        set_up_machine();
        // Windows loads the library.
        if (image_.entry_rva() != 0 && call_library_entry(1) == 0)
            fault("the library entry refused process attach (it returned 0)");
        // The identifier is read at the layout's panel services ID offset inside ImportTable.
        uint32_t identifier = 0;
        read(export_address("ImportTable") + import_table_fields().panel_services_id, &identifier, sizeof identifier);
        if (identifier != 0x0000000Fu)
            fault("ImportTable does not start with the panel services identifier 0x0000000F");
    } catch (...) {
        (void)uc_close(uc_);  // the fault being thrown says more than a failed close
        // A throwing constructor never runs the destructor, so the engine is closed here. Then the
        // original fault is rethrown.
        uc_ = nullptr;
        throw;
    }
}

// Maps the image, the services table, the stack and the trap, then adds the hooks. The code,
// invalid-access and interrupt hooks use range 1..0, which Unicorn takes as every address. The
// write hook covers only the image.
void EmulatedModule::set_up_machine() {
    map_image();
    map_services();
    emulator(uc_mem_map(uc_, STACK_BASE, STACK_SIZE, UC_PROT_READ | UC_PROT_WRITE), "map the stack");
    // Routines return into this page, and call() passes RETURN_TRAP as the address where emulation
    // ends.
    const uint8_t halt = 0xF4;
    emulator(uc_mem_map(uc_, RETURN_TRAP, PAGE, UC_PROT_READ | UC_PROT_EXEC), "map the return trap");
    emulator(uc_mem_write(uc_, RETURN_TRAP, &halt, 1), "write the return trap");

    emulator(uc_hook_add(uc_, &hooks_->code, UC_HOOK_CODE, reinterpret_cast<void*>(&HookAccess::on_code),
                         hooks_.get(), 1, 0),
             "watch the instructions");
    emulator(uc_hook_add(uc_, &hooks_->write, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&HookAccess::on_image_write),
                         hooks_.get(), base_, base_ + image_.size_of_image() - 1),
             "watch writes into the image");
    emulator(uc_hook_add(uc_, &hooks_->invalid, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&HookAccess::on_invalid),
                         hooks_.get(), 1, 0),
             "watch faulting memory accesses");
    emulator(uc_hook_add(uc_, &hooks_->interrupt, UC_HOOK_INTR, reinterpret_cast<void*>(&HookAccess::on_interrupt),
                         hooks_.get(), 1, 0),
             "watch processor exceptions");
}

// Points ImportTable's services field at the emulated table. Removing the table writes 0 there.
void EmulatedModule::install_services_table() {
    write_u32(export_address("ImportTable") + import_table_fields().panel_services_pointer, SERVICES_TABLE);
}
void EmulatedModule::remove_services_table() {
    write_u32(export_address("ImportTable") + import_table_fields().panel_services_pointer, 0);
}

EmulatedModule::~EmulatedModule() {
    if (uc_) (void)uc_close(uc_);  // nothing to report while the module goes away
}

// Every fault message starts with the image's label.
void EmulatedModule::fault(const std::string& message) const { throw EmulationFault(image_.label() + ": " + message); }

void EmulatedModule::emulator(int err, const std::string& doing) const {
    if (err != UC_ERR_OK) fault("the x86 emulator could not " + doing + ": " + emulator_error(static_cast<uc_err>(err)));
}

// Reads byte by byte, up to 15 bytes, so an instruction near unmapped memory still shows the bytes
// that exist. It gives an empty string when none can be read.
std::string EmulatedModule::instruction_at(uint32_t address) const {
    uint8_t bytes[15] = {};
    size_t available = 0;
    while (available < sizeof bytes && uc_mem_read(uc_, address + available, bytes + available, 1) == UC_ERR_OK)
        ++available;
    if (available == 0) return "";
    const InstructionCheck insn = hooks_->checker.check(std::span<const uint8_t>(bytes, available), address);
    return " (" + quoted(insn) + ")";
}

// When section starts share pages, the whole image is one read-write mapping. Otherwise the image
// is read-only, with writable sections reopened for writing. No part is mapped executable.
void EmulatedModule::map_image() {
    const std::vector<uint8_t> memory = image_.map_at(base_);
    const uint32_t size = page_up(image_.size_of_image());
    bool page_aligned = true;
    for (const PeSection& s : image_.sections()) page_aligned &= (s.rva % PAGE) == 0;
    // Nothing of the image is mapped executable: the translator asks the
    // fetch hook before it reads any instruction there (HookAccess::admit).
    if (!page_aligned) {
        // Sections share pages: one mapping for the whole image.
        emulator(uc_mem_map(uc_, base_, size, UC_PROT_READ | UC_PROT_WRITE), "map the module's image");
    } else {
        emulator(uc_mem_map(uc_, base_, size, UC_PROT_READ), "map the module's image");  // headers and gaps
        for (const PeSection& s : image_.sections()) {
            // Sections starting past the image are skipped, and lengths are clipped to the image.
            // For example, RVA 0x3000 with size 0x1800 in a 0x4000 image rounds up to 0x2000 and
            // is cut to 0x1000.
            if (s.rva >= size) continue;
            uint32_t perms = UC_PROT_READ;
            if (s.writable()) perms |= UC_PROT_WRITE;
            const uint32_t len = std::min(page_up(s.virtual_size), size - s.rva);
            if (len) emulator(uc_mem_protect(uc_, base_ + s.rva, len, perms), "protect section " + s.display_name());
        }
    }
    // Written while the image pages may still be read-only to the module:
    // the host's writes are not the module's.
    emulator(uc_mem_write(uc_, base_, memory.data(), memory.size()), "write the module's image");
}

// Each table entry points at its own stub, a 3-byte "ret n" that removes n = 4 x argument count
// bytes. An index with no arguments gets n = 0.
void EmulatedModule::map_services() {
    emulator(uc_mem_map(uc_, SERVICES_TABLE, PAGE, UC_PROT_READ | UC_PROT_EXEC), "map the panel services table");
    uint32_t table[SERVICES_ENTRIES];
    for (uint32_t i = 0; i < SERVICES_ENTRIES; ++i) {
        table[i] = SERVICE_STUBS + i * SERVICE_STUB_SIZE;
        // ret N: each stub removes its own arguments, as the simulator's services do.
        const uint16_t n = static_cast<uint16_t>(4 * gau::service_arguments(static_cast<int>(i)));
        const uint8_t stub[3] = {0xC2, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
        emulator(uc_mem_write(uc_, table[i], stub, sizeof stub), "write the panel service stubs");
    }
    emulator(uc_mem_write(uc_, SERVICES_TABLE, table, sizeof table), "write the panel services table");
}

// The address is the mapped base plus the export's RVA, and an absent export is a fault.
uint32_t EmulatedModule::export_address(const std::string& name) const {
    auto rva = image_.export_rva(name);
    if (!rva) fault("the module does not export " + name);
    return base_ + *rva;
}

uint32_t EmulatedModule::export_address(uint32_t ordinal) const {
    auto rva = image_.export_rva(ordinal);
    if (!rva) fault("the module exports nothing at ordinal " + std::to_string(ordinal));
    return base_ + *rva;
}

std::string EmulatedModule::describe(uint32_t address) const {
    std::string out = hex(address);
    if (in_image(address)) {
        const uint32_t rva = address - base_;
        if (const PeSection* s = image_.section_at(rva))
            out += " (" + s->short_name() + "+" + hex(rva - s->rva) + ")";
        else
            out += " (module headers)";
    }
    return out;
}

void EmulatedModule::read(uint32_t address, void* out, size_t size) const {
    if (uc_mem_read(uc_, address, out, size) != UC_ERR_OK)
        fault("the host read " + std::to_string(size) + " bytes at " + hex(address) + ", which is not mapped");
}

void EmulatedModule::write(uint32_t address, const void* data, size_t size) {
    if (uc_mem_write(uc_, address, data, size) != UC_ERR_OK)
        fault("the host wrote " + std::to_string(size) + " bytes at " + hex(address) + ", which is not mapped");
}

void EmulatedModule::write_u32(uint32_t address, uint32_t value) { write(address, &value, 4); }
void EmulatedModule::write_f64(uint32_t address, double value) { write(address, &value, 8); }

// Refuses a wrong argument count or a routine outside the image before anything runs. It then
// builds the frame, sets the registers, runs, and checks the end state against the call kind's
// contract.
CallResult EmulatedModule::call(uint32_t routine, CallKind kind, std::span<const uint32_t> args,
                                const std::string& what) {
    const gau::CallShape expect = gau::shape(kind);
    if (args.size() * 4 != expect.argument_bytes)
        fault(what + ": the host passed " + std::to_string(args.size()) + " arguments to a routine taking " +
              std::to_string(expect.argument_bytes / 4));
    if (!in_image(routine)) fault(what + ": routine address " + hex(routine) + " lies outside the module");

    // Arguments right to left, then the return address.
    const uint32_t top = STACK_BASE + STACK_SIZE - 0x100;
    std::vector<uint32_t> frame;
    frame.push_back(RETURN_TRAP);
    frame.insert(frame.end(), args.begin(), args.end());
    // esp points at the return address. For example, two arguments make a 3-word frame at top -
    // 12, with the first argument at esp + 4.
    const uint32_t esp = top - static_cast<uint32_t>(4 * frame.size());
    write(esp, frame.data(), 4 * frame.size());
    const char* setting = "set the registers for a call";
    emulator(uc_reg_write(uc_, UC_X86_REG_ESP, &esp), setting);
    // The preserved registers are seeded with the contract's marks, so any the routine fails to
    // restore show after the call.
    for (uint32_t r = 0; r < gau::kPreservedCount; ++r)
        emulator(uc_reg_write(uc_, PRESERVED_REGISTERS[r], &gau::kPreserved[r].mark), setting);
    const uint32_t zero = 0;
    emulator(uc_reg_write(uc_, UC_X86_REG_EAX, &zero), setting);
    // The x87 unit as the simulator's process keeps it: empty stack, 53-bit
    // precision, round to nearest, exceptions masked.
    const uint16_t control = gau::kControlWord, status = 0, tags_empty = 0xFFFF;
    emulator(uc_reg_write(uc_, UC_X86_REG_FPCW, &control), setting);
    emulator(uc_reg_write(uc_, UC_X86_REG_FPSW, &status), setting);
    emulator(uc_reg_write(uc_, UC_X86_REG_FPTAG, &tags_empty), setting);

    // Clears the previous call's hook state, including the admitted instruction window.
    Hooks& h = *hooks_;
    h.violation.clear();
    h.pending = nullptr;
    h.steps = h.module_steps = 0;
    h.admitted_from = h.admitted_to = 0;
    // No timeout and no instruction count are given here. The bound is enforced by on_code.
    const uc_err err = uc_emu_start(uc_, routine, RETURN_TRAP, 0, 0);
    // Set before any throw, so a failed call still reports how far it ran.
    last_instructions_ = h.module_steps;
    // An on_service exception wins over a rule violation, which wins over an emulator error.
    // Stopping anywhere but the trap is reported last.
    if (h.pending) std::rethrow_exception(h.pending);
    if (!h.violation.empty()) fault(what + ": " + h.violation);
    const char* reading = "read the registers after a call";
    uint32_t eip = 0;
    emulator(uc_reg_read(uc_, UC_X86_REG_EIP, &eip), reading);
    if (err != UC_ERR_OK)
        fault(what + ": the emulator stopped at " + describe(eip) + instruction_at(eip) + " on " + emulator_error(err) +
              ", which would crash the simulator");
    if (eip != RETURN_TRAP) fault(what + ": stopped at " + describe(eip) + " without returning");

    gau::CallEnd end{};
    uint32_t esp_after = 0;
    emulator(uc_reg_read(uc_, UC_X86_REG_ESP, &esp_after), reading);
    // Bytes the routine removed beyond popping its return address. For example, ret 8 after two
    // arguments leaves esp + 12, so removed is 8.
    end.removed = static_cast<int32_t>(esp_after - (esp + 4));
    for (uint32_t r = 0; r < gau::kPreservedCount; ++r)
        emulator(uc_reg_read(uc_, PRESERVED_REGISTERS[r], &end.preserved[r]), reading);
    uint16_t sw = 0;
    emulator(uc_reg_read(uc_, UC_X86_REG_FPSW, &sw), reading);
    // TOP is bits 11..13 of the status word, and the value count is (8 - TOP) & 7. For example,
    // TOP 7 gives 1 value and TOP 0 gives 0.
    const int top_of_stack = (sw >> 11) & 7;
    end.x87_values = static_cast<uint32_t>((8 - top_of_stack) & 7);
    emulator(uc_reg_read(uc_, UC_X86_REG_FPCW, &end.control_word), reading);
    const std::vector<BreachRecord> breaches = gau::breaches_of(kind, end);
    if (!breaches.empty()) fault(what + ": " + gau::describe_breaches(breaches, *this));

    CallResult result;
    result.instructions = h.module_steps;
    emulator(uc_reg_read(uc_, UC_X86_REG_EAX, &result.eax), reading);
    // ST(0) is read from physical register TOP as an 80-bit value and converted to double.
    if (expect.x87_results) {
        uint64_t raw[2] = {0, 0};  // Unicorn's FP registers are physical: ST(0) is FP[TOP]
        emulator(uc_reg_read(uc_, UC_X86_REG_FP0 + top_of_stack, raw), reading);
        result.st0 = extended_to_double(Extended80{raw[0], static_cast<uint16_t>(raw[1])});
    }
    return result;
}

// The entry receives the module base, the reason and 0. Its EAX is the result.
uint32_t EmulatedModule::call_library_entry(uint32_t reason) {
    const uint32_t args[3] = {base_, reason, 0};
    return call(base_ + image_.entry_rva(), CallKind::LibraryEntry, args,
                "library entry (AddressOfEntryPoint, RVA " + hex(image_.entry_rva()) + ")")
        .eax;
}

double EmulatedModule::call_value_callback(uint32_t routine, uint32_t element, const std::string& what) {
    const uint32_t args[1] = {element};
    return call(routine, CallKind::ValueCallback, args, what).st0;
}

int32_t EmulatedModule::call_mouse_function(uint32_t routine, int32_t x, int32_t y, uint32_t flags,
                                            const std::string& what) {
    // The click point lives on the stack above the call's frame.
    const uint32_t point = STACK_BASE + STACK_SIZE - 0x80;
    const int32_t xy[2] = {x, y};
    write(point, xy, sizeof xy);
    const uint32_t args[2] = {point, flags};
    return static_cast<int32_t>(call(routine, CallKind::MouseFunction, args, what).eax);
}

void EmulatedModule::call_routine(uint32_t routine, const std::string& what) {
    call(routine, CallKind::Routine, {}, what);
}

void EmulatedModule::call_routine(uint32_t routine, uint32_t argument, const std::string& what) {
    const uint32_t args[1] = {argument};
    call(routine, CallKind::RoutineWithArg, args, what);
}

}  // namespace emu
