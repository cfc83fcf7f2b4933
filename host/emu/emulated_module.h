// The shipped 32-bit module run in an x86 emulator (Unicorn), the way the
// simulator's process would run it: the image mapped with its base
// relocations applied, the library entry called for process attach, a
// panel-services table of stubs written into ImportTable, and every routine
// called with the Windows __stdcall convention under the x87 control word the
// simulator's process uses.
//
// Every call is guarded. It fails with an EmulationFault whose message names
// the routine and the broken rule when the callee does not remove exactly its
// arguments, disturbs a register the convention preserves, leaves the x87
// stack unbalanced or its control word changed, writes into the module's own
// image (the records are the simulator's to write), runs code outside the
// module's code and the service stubs, calls a panel service the module has
// no business calling, or runs past an instruction bound. The rules of the
// call, and the words of every breach Windows would also see, are those of
// host/gau/call_contract.h, as under Wine. Before the emulator translates
// any instruction of the module, the instruction is checked
// (instruction_check.h): one a user-mode Windows process cannot run stops
// the call by name, and never reaches the emulator library, which ends the
// process on some of them. Every result of the library is checked; every
// message starts with the module's file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/gau/call_contract.h"
#include "host/gau/pe_image.h"

struct uc_struct;

namespace emu {

// A guard fired or the emulator stopped on a fault; the message says which
// routine broke which rule, and where.
struct EmulationFault : zephel::HostError {
    using zephel::HostError::HostError;
};

// Where the machine keeps what is not the module.
constexpr uint32_t STACK_BASE = 0x00100000;
constexpr uint32_t STACK_SIZE = 0x00010000;
constexpr uint32_t SERVICES_TABLE = 0x7FFE0000;  // the panel services table the module reads
constexpr uint32_t SERVICES_ENTRIES = 64;        // stubs for every entry, not only the known ones
constexpr uint32_t SERVICE_STUBS = SERVICES_TABLE + 0x400;
constexpr uint32_t SERVICE_STUB_SIZE = 16;
constexpr uint32_t RETURN_TRAP = 0x7FFF0000;  // the return address of every call from the host

// A call the module made into the panel services table.
struct ServiceCall {
    int index;        // entry index (byte offset / 4)
    uint32_t first;   // first argument: element address or key event
    uint32_t second;  // second argument where the service has one, else 0
    bool operator==(const ServiceCall&) const = default;
};

struct CallResult {
    uint32_t eax = 0;
    double st0 = 0.0;            // value callbacks only
    uint64_t instructions = 0;   // executed inside the module's image
};

// Places addresses in the module for the breaches it reports (call_contract.h).
class EmulatedModule final : public gau::AddressWords {
public:
    struct Options {
        uint32_t base = 0;                      // 0: the image's preferred base
        uint64_t instruction_limit = 100000;    // per call from the host
    };

    // Maps the module and calls its library entry for process attach. The
    // panel services pointer in ImportTable stays null until
    // install_services_table().
    explicit EmulatedModule(gau::PeImage image);
    EmulatedModule(gau::PeImage image, Options options);
    ~EmulatedModule();
    EmulatedModule(const EmulatedModule&) = delete;
    EmulatedModule& operator=(const EmulatedModule&) = delete;

    const gau::PeImage& image() const { return image_; }
    uint32_t base() const { return base_; }
    bool in_image(uint32_t address) const override { return address - base_ < image_.size_of_image(); }
    // Absolute address of an export; throws EmulationFault if it is missing.
    uint32_t export_address(const std::string& name) const;
    uint32_t export_address(uint32_t ordinal) const;

    // Every service call the module makes goes here, in order, while the
    // call that reached it runs. May throw; the call then fails with it.
    std::function<void(const ServiceCall&)> on_service;

    // Host access to emulated memory: not guarded (the simulator writes its
    // own fields into the records). Typed reads go through EmulatedBackend.
    void read(uint32_t address, void* out, size_t size) const;
    void write(uint32_t address, const void* data, size_t size);
    void write_u32(uint32_t address, uint32_t value);
    void write_f64(uint32_t address, double value);

    // Calls `routine` with `args` pushed right to left; `what` names it in
    // fault messages.
    CallResult call(uint32_t routine, gau::CallKind kind, std::span<const uint32_t> args, const std::string& what);

    // The typed calls the simulator makes.
    uint32_t call_library_entry(uint32_t reason);
    double call_value_callback(uint32_t routine, uint32_t element, const std::string& what);
    int32_t call_mouse_function(uint32_t routine, int32_t x, int32_t y, uint32_t flags, const std::string& what);
    void call_routine(uint32_t routine, const std::string& what);
    void call_routine(uint32_t routine, uint32_t argument, const std::string& what);

    // Writes the stub table's address into ImportTable (or null back).
    void install_services_table();
    void remove_services_table();

    uint64_t last_instruction_count() const { return last_instructions_; }
    // "0x10001234 (.text+0x234)" for an address in the image, else the address.
    std::string describe(uint32_t address) const override;
    // " (`mov cr0, eax`)" for the instruction at an address, for messages.
    std::string instruction_at(uint32_t address) const override;

private:
    struct Hooks;
    gau::PeImage image_;
    Options options_;
    uint32_t base_ = 0;
    uc_struct* uc_ = nullptr;
    std::unique_ptr<Hooks> hooks_;
    uint64_t last_instructions_ = 0;

    void set_up_machine();
    void map_image();
    void map_services();
    // Throws an EmulationFault naming the module's file.
    [[noreturn]] void fault(const std::string& message) const;
    // Throws when an emulator call failed; `doing` says what the host tried.
    void emulator(int err, const std::string& doing) const;
    friend struct HookAccess;
};

}  // namespace emu
