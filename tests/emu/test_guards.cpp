// The guards of the calling contract (host/gau/call_contract.h), each shown
// firing on the deliberately wrong fixture module, on both loaders of the
// shipped file: the emulator, and Windows' own under Wine, running it on the
// processor. The same breach reads the same on both, and the call after it
// runs cleanly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "faults.h"
#include "host/emu/emulated_backend.h"
#include "host/hex.h"
#include "host/host.h"
#include "host/model.h"
#include "host/wine/wine_backend.h"

namespace {

using emu_test::expect_in_order;
using emu_test::fault_of;
using zephel::Address;
using zephel::Backend;

enum class Loader { Emulator, Wine };

// The wrong module, its records unchecked (Packed_Eight would refuse it).
std::unique_ptr<Backend> wrong_module(Loader loader) {
    if (loader == Loader::Emulator) {
        zephel::EmulatedBackend::Options options;
        options.machine.instruction_limit = 5000;
        options.check_records = false;
        return std::make_unique<zephel::EmulatedBackend>(WRONG_MODULE_PATH, options);
    }
    return std::make_unique<zephel::WineBackend>(WRONG_MODULE_PATH,
                                                 zephel::WineBackend::Options{.check_records = false,
                                                                              .call_timeout_ms = 2000});
}

std::string loader_name(Loader loader) { return loader == Loader::Emulator ? "Emulator" : "Wine"; }

struct Quiet final : zephel::PanelServices {
    void element_list(int, Address, uint32_t) override {}
    void trigger_key_event(uint32_t, uint32_t) override {}
};

// Each fixture gauge's icon is its root's only child; its mouse function is
// on the child row.
const zephel::Element& icon(const zephel::Module& model, const std::string& gauge) {
    return model.gauge(gauge).elements.at(1);
}

struct GuardCase {
    const char* gauge;
    bool mouse;                     // the gauge's mouse function, else its value callback
    std::vector<std::string> says;  // fragments of the message after the routine's name, in order
};

const GuardCase kBreaches[] = {
    {"Wrong_Convention", false,
     {"removed 0 bytes of arguments from the stack, but takes 4",
      "(a __stdcall routine removes exactly its own arguments)"}},
    {"Wrong_Convention", true, {"removed 0 bytes of arguments from the stack, but takes 8"}},
    {"Register_Thief", true, {"did not preserve EBX, which a __stdcall routine must keep"}},
    {"Integer_Result", false,
     {"left 0 values on the x87 stack, expected 1 (a 64-bit float result leaves in ST(0))"}},
    {"Control_Word", false,
     {"changed the x87 control word from 0x027F to 0x037F, which the simulator's code relies on"}},
    {"Unknown_Service", true,
     {"called panel services entry 30 (byte offset 0x78), which the module never calls"}},
    {"Record_Writer", false,
     {"code at 0x1000", "(.text+", " wrote ", "at 0x1000", "(.data+",
      ", inside the module's own image; its records are written only by the simulator"}},
    {"Data_Runner", false, {"executed 0x1000", "(.data+", "), which is not code of the module"}},
    {"Null_Reader", false, {"code at 0x1000", "(.text+", " read ", "at 0x10, which it may not (access violation)"}},
    {"Divide_Zero", false,
     {"raised integer division by zero (0xC0000094) at 0x1000", "(.text+", ", which would crash the simulator"}},
};

class Guard : public ::testing::TestWithParam<std::tuple<Loader, GuardCase>> {};

TEST_P(Guard, FiresWithTheContractsWordsAndTheNextCallRunsCleanly) {
    const auto& [loader, c] = GetParam();
    const std::unique_ptr<Backend> b = wrong_module(loader);
    Quiet services;
    b->install_services(services);
    const zephel::Module model = zephel::read_module(*b);
    std::string message;
    std::string routine;
    if (c.mouse) {
        routine = "mouse function 0x1000";
        message = fault_of([&] { b->call_mouse_function(model.gauge(c.gauge).mouse_rows.at(1).function, 1, 2, 0x20000000u); });
    } else {
        routine = "value callback 0x1000";
        const zephel::Element& e = icon(model, c.gauge);
        b->write_f64(e.source.value, 42.0);
        message = fault_of([&] { b->call_value_callback(e.callback, e.address); });
    }
    std::vector<std::string> says = {WRONG_MODULE_PATH, routine, "(.text+"};
    says.insert(says.end(), c.says.begin(), c.says.end());
    expect_in_order(message, says);

    // Backed out of cleanly: Packed_Eight's callback (stored four bytes late)
    // still answers on the same machine.
    const zephel::Element& packed = icon(model, "Packed_Eight");
    b->write_f64(packed.source.value, 7.5);
    const Address late_callback = b->read_pointer(packed.address + b->layout().icon.callback + 4);
    EXPECT_EQ(b->call_value_callback(late_callback, packed.address), 7.5);
}

std::string case_name(const ::testing::TestParamInfo<Guard::ParamType>& info) {
    const GuardCase& c = std::get<1>(info.param);
    return std::string(c.gauge) + (c.mouse ? "_Mouse" : "_Callback");
}

// The Wine suites carry "WineGuard" in their names: they run as one test, on one Wine process.
INSTANTIATE_TEST_SUITE_P(Emulator, Guard,
                         ::testing::Combine(::testing::Values(Loader::Emulator), ::testing::ValuesIn(kBreaches)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(WineGuard, Guard,
                         ::testing::Combine(::testing::Values(Loader::Wine), ::testing::ValuesIn(kBreaches)),
                         case_name);

class GuardOnLoader : public ::testing::TestWithParam<Loader> {};

// A mouse function that sends thousands of key events is stopped through the
// host, by name, and the log keeps what one call may send.
TEST_P(GuardOnLoader, KeyFloodIsStoppedNamingTheMouseFunction) {
    const std::unique_ptr<Backend> b = wrong_module(GetParam());
    zephel::Host host(*b);
    expect_in_order(fault_of([&] { host.press("Key_Flood", 1, 1); }),
                    {"mouse function of gauge \"Key_Flood\" mouse row 1 made more than 16 key events"});
    EXPECT_EQ(host.key_events().size(), static_cast<size_t>(zephel::kMaxServiceCallsPerCall));
}

// The record packed to 8 bytes is found where the loader mapped it, and the
// module is refused at load.
TEST_P(GuardOnLoader, PackedRecordIsRefusedAtLoad) {
    const std::string refused = fault_of([&] {
        if (GetParam() == Loader::Emulator)
            zephel::EmulatedBackend b(WRONG_MODULE_PATH);
        else
            zephel::WineBackend b(WRONG_MODULE_PATH);
    });
    expect_in_order(refused, {WRONG_MODULE_PATH, ": the records do not have the simulator's layout",
                              "gauge \"Packed_Eight\", element 1 (icon) at 0x1000", "(.data+",
                              "offset 116 holds 0x2", "packed to more than 4 bytes"});
}

// What a batch's observer hears, in order.
struct StepLog final : zephel::StepObserver {
    std::vector<std::string> seen;
    void before(size_t step) override { seen.push_back("before " + std::to_string(step)); }
    void after(size_t step, double result) override {
        seen.push_back("after " + std::to_string(step) + " = " + std::to_string(result));
    }
};

// A batch stops at its first breach, which reads as that call made alone:
// the steps before it took effect, none after it is made.
TEST_P(GuardOnLoader, BatchStopsAtItsBreachKeepingTheStepsBefore) {
    const std::unique_ptr<Backend> b = wrong_module(GetParam());
    Quiet services;
    b->install_services(services);
    const zephel::Module model = zephel::read_module(*b);
    const zephel::Element& packed = icon(model, "Packed_Eight");
    const Address late_callback = b->read_pointer(packed.address + b->layout().icon.callback + 4);
    const zephel::Element& writer = icon(model, "Record_Writer");
    using Kind = zephel::Step::Kind;
    const std::vector<zephel::Step> steps = {
        {.kind = Kind::WriteF64, .address = packed.source.value, .value = 7.5},
        {.kind = Kind::ValueCallback, .address = late_callback, .element = packed.address},
        {.kind = Kind::WriteF64, .address = writer.source.value, .value = 42.0},
        {.kind = Kind::ValueCallback, .address = writer.callback, .element = writer.address},
        {.kind = Kind::WriteF64, .address = packed.source.value, .value = -1.0},
        {.kind = Kind::ValueCallback, .address = late_callback, .element = packed.address},
    };
    StepLog log;
    expect_in_order(fault_of([&] { b->run(steps, log); }),
                    {WRONG_MODULE_PATH, "value callback " + zephel::hex(writer.callback), "on element",
                     "inside the module's own image; its records are written only by the simulator"});
    EXPECT_EQ(log.seen, (std::vector<std::string>{"before 0", "after 0 = 0.000000", "before 1", "after 1 = 7.500000",
                                                  "before 2", "after 2 = 0.000000", "before 3"}));
    EXPECT_EQ(b->read_f64(writer.source.value), 42.0);
    EXPECT_EQ(b->read_f64(packed.source.value), 7.5);  // the write after the breach was not made

    // The next batch runs cleanly.
    StepLog next;
    b->run({steps[4], steps[5]}, next);
    EXPECT_EQ(next.seen.back(), "after 1 = -1.000000");
}

INSTANTIATE_TEST_SUITE_P(Emulator, GuardOnLoader, ::testing::Values(Loader::Emulator),
                         [](const auto& info) { return loader_name(info.param); });
INSTANTIATE_TEST_SUITE_P(WineGuard, GuardOnLoader, ::testing::Values(Loader::Wine),
                         [](const auto& info) { return loader_name(info.param); });

// A routine that never returns: the emulator stops it at its instruction
// bound, Wine after the time allowed, and then refuses further calls
// instead of hanging.
TEST(Guard, RunawayStopsAtTheInstructionBound) {
    const std::unique_ptr<Backend> b = wrong_module(Loader::Emulator);
    const zephel::Module model = zephel::read_module(*b);
    const zephel::Element& e = icon(model, "Runaway");
    b->write_f64(e.source.value, 42.0);
    expect_in_order(fault_of([&] { b->call_value_callback(e.callback, e.address); }),
                    {"value callback 0x1000", "did not return within 5000 instructions (now at 0x1000", "(.text+"});
}

TEST(WineGuardTimeout, RunawayIsStopped) {
    zephel::WineBackend b(WRONG_MODULE_PATH, {.check_records = false, .call_timeout_ms = 1000});
    const zephel::Module model = zephel::read_module(b);
    const zephel::Element& e = icon(model, "Runaway");
    b.write_f64(e.source.value, 42.0);
    expect_in_order(fault_of([&] { b.call_value_callback(e.callback, e.address); }),
                    {"value callback", "did not return within 1 s; the Win32 host program under Wine was stopped"});
    expect_in_order(fault_of([&] { b.call_routine(model.gauge("Runaway").routines[0]); }),
                    {"did not return within 1 s"});
}

// In a batch, the call that never returns is the one named, not the calls
// before it.
TEST(WineGuardTimeout, RunawayInABatchIsNamed) {
    zephel::WineBackend b(WRONG_MODULE_PATH, {.check_records = false, .call_timeout_ms = 1000});
    const zephel::Module model = zephel::read_module(b);
    const zephel::Element& packed = icon(model, "Packed_Eight");
    const Address late_callback = b.read_pointer(packed.address + b.layout().icon.callback + 4);
    const zephel::Element& runaway = icon(model, "Runaway");
    using Kind = zephel::Step::Kind;
    StepLog log;
    const std::string message = fault_of([&] {
        b.run({{.kind = Kind::ValueCallback, .address = late_callback, .element = packed.address},
               {.kind = Kind::WriteF64, .address = runaway.source.value, .value = 42.0},
               {.kind = Kind::ValueCallback, .address = runaway.callback, .element = runaway.address},
               {.kind = Kind::ValueCallback, .address = late_callback, .element = packed.address}},
              log);
    });
    expect_in_order(message, {"value callback " + zephel::hex(runaway.callback), "on element " + zephel::hex(runaway.address),
                              "did not return within 1 s; the Win32 host program under Wine was stopped"});
    EXPECT_EQ(message.find(zephel::hex(late_callback)), std::string::npos) << message;
}

}  // namespace
