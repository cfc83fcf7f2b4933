// The guards of the emulated backend, each shown firing on a deliberately
// wrong fixture module with the message a developer would need.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/emu/emulated_backend.h"
#include "host/emu/record_check.h"
#include "host/host.h"
#include "host/native_backend.h"
#include "walk.h"

namespace {

using emu::EmulatedModule;
using emu::PeImage;
using namespace emu_test;

std::string fault_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const zephel::HostError& e) {
        return e.what();
    }
    return "(no fault)";
}

struct GuardCase {
    const char* gauge;
    bool mouse;                    // the gauge's mouse function, else its value callback
    std::vector<std::string> says;  // fragments of the message, in order
};

class Guard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guard, FiresWithAClearMessage) {
    const GuardCase& c = GetParam();
    Emulated e(WRONG_MODULE_PATH, {.instruction_limit = 5000});
    EmulatedModule& m = e.m;
    m.install_services_table();
    std::string message;
    if (c.mouse) {
        const auto sites = mouse_sites(e);
        auto it = std::find_if(sites.begin(), sites.end(), [&](auto& s) { return s.gauge == c.gauge; });
        ASSERT_NE(it, sites.end());
        message = fault_of([&] { m.call_mouse_function(it->function, 1, 2, 0x20000000u, c.gauge); });
    } else {
        const auto sites = callback_sites(e);
        auto it = std::find_if(sites.begin(), sites.end(), [&](auto& s) { return s.gauge == c.gauge; });
        ASSERT_NE(it, sites.end());
        m.write_f64(it->value, 42.0);
        message = fault_of([&] { m.call_value_callback(it->callback, it->element, c.gauge); });
    }
    size_t at = 0;
    for (const std::string& part : c.says) {
        at = message.find(part, at);
        ASSERT_NE(at, std::string::npos) << "missing \"" << part << "\" in: " << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    WrongModule, Guard,
    ::testing::Values(
        GuardCase{"Wrong_Convention", false,
                  {"Wrong_Convention: removed 0 bytes of arguments from the stack, but takes 4", "__stdcall"}},
        GuardCase{"Wrong_Convention", true,
                  {"Wrong_Convention: removed 0 bytes of arguments from the stack, but takes 8"}},
        GuardCase{"Record_Writer", false,
                  {"Record_Writer: code at 0x1000", "(.text+", "wrote 8 bytes at 0x1000", "(.data+",
                   "inside the module's own image"}},
        GuardCase{"Runaway", false, {"Runaway: did not return within 5000 instructions", "(.text+"}},
        GuardCase{"Data_Runner", false, {"Data_Runner: executed 0x1000", "(.data+", "not code of the module"}},
        GuardCase{"Unknown_Service", true,
                  {"Unknown_Service: called panel services entry 30 (byte offset 0x78), which the module never calls"}},
        GuardCase{"Register_Thief", true, {"Register_Thief: did not preserve EBX"}},
        GuardCase{"Integer_Result", false, {"Integer_Result: left 0 values on the x87 stack, expected 1"}},
        GuardCase{"Control_Word", false, {"Control_Word: changed the x87 control word from 0x027F to 0x037F"}}),
    [](const auto& info) { return std::string(info.param.gauge) + (info.param.mouse ? "_Mouse" : "_Callback"); });

// A call stopped by a guard leaves the machine fit for the next call.
TEST(Guard, AfterAGuardFiresTheNextCallRunsCleanly) {
    Emulated e(WRONG_MODULE_PATH, {.instruction_limit = 5000});
    EmulatedModule& m = e.m;
    m.install_services_table();
    const auto sites = callback_sites(e);
    auto runaway = std::find_if(sites.begin(), sites.end(), [](auto& s) { return s.gauge == "Runaway"; });
    auto packed = std::find_if(sites.begin(), sites.end(), [](auto& s) { return s.gauge == "Packed_Eight"; });
    ASSERT_NE(runaway, sites.end());
    EXPECT_THROW(m.call_value_callback(runaway->callback, runaway->element, "Runaway"), emu::EmulationFault);
    // Packed_Eight's icon stores its callback four bytes late: the
    // simulator's offset holds nothing.
    EXPECT_EQ(packed, sites.end());
    const zephel::Element& icon = e.model.gauge("Packed_Eight").elements.at(1);
    const uint32_t late_callback = e.backend.read_u32(icon.address + e.backend.layout().icon.callback + 4);
    m.write_f64(address32(icon.source.value), 42.0);
    EXPECT_EQ(m.call_value_callback(late_callback, address32(icon.address), "packed icon callback"), 42.0);
}

// A mouse function that sends thousands of key events is stopped through the
// host, by name, and the log keeps what one call may send.
TEST(Guard, KeyFloodIsStoppedNamingTheMouseFunction) {
    zephel::EmulatedBackend::Options options;
    options.check_records = false;  // Packed_Eight would refuse the whole module
    zephel::EmulatedBackend backend(WRONG_MODULE_PATH, options);
    zephel::Host host(backend);
    const std::string message = fault_of([&] { host.press("Key_Flood", 1, 1); });
    EXPECT_NE(message.find("mouse function of gauge \"Key_Flood\" mouse row 1 made more than 16 key events"),
              std::string::npos)
        << message;
    EXPECT_EQ(host.key_events().size(), static_cast<size_t>(zephel::kMaxServiceCallsPerCall));
}

// A record packed to 8 bytes moves fields into host-owned bytes: the layout
// check at load names the gauge, the record and the offset.
TEST(RecordCheck, CatchesTheRecordPackedToEightBytes) {
    const Emulated e(WRONG_MODULE_PATH);
    const auto faults = emu::check_records(e.backend);
    ASSERT_FALSE(faults.empty());
    const std::string& f = faults.front();
    EXPECT_NE(f.find("gauge \"Packed_Eight\", element 1 (icon) at 0x1000"), std::string::npos) << f;
    EXPECT_NE(f.find("offset 116 holds 0x2"), std::string::npos) << f;  // picture count, four bytes late
    EXPECT_NE(f.find("packed to more than 4 bytes"), std::string::npos) << f;
    for (const std::string& other : faults) EXPECT_NE(other.find("Packed_Eight"), std::string::npos) << other;

    const std::string refused = fault_of([] { zephel::EmulatedBackend backend(WRONG_MODULE_PATH); });
    EXPECT_NE(refused.find(std::string(WRONG_MODULE_PATH) + ": the records do not have the simulator's layout"),
              std::string::npos)
        << refused;
}

TEST(RecordCheck, ShippedModulePasses) {
    const Emulated e(ZEPHEL_GAU_PATH);
    const auto faults = emu::check_records(e.backend);
    EXPECT_TRUE(faults.empty()) << faults.front();
}

// The same rules under this machine's layout, on the natively linked
// module's records: they hold, and a host field the host has written is found.
TEST(RecordCheck, LinkedModuleUnderThisMachinesLayout) {
    // The process's memory, as one section of data and code.
    struct ProcessMemory final : emu::ModuleImage {
        emu::PeSection all{.name = "process", .characteristics = 0xA0000000u};
        bool in_image(zephel::Address, uint64_t) const override { return true; }
        const emu::PeSection* section_at(zephel::Address) const override { return &all; }
        std::string describe(zephel::Address address) const override { return std::to_string(address); }
    };
    zephel::NativeBackend b;
    const ProcessMemory memory;
    const zephel::Module model = zephel::read_module(b);
    // Other tests in this process may have left values in the bindings.
    for (const zephel::Gauge& g : model.gauges)
        for (const zephel::Element& e : g.elements)
            for (const zephel::Binding* binding : {&e.source, &e.source_x, &e.source_y, &e.source_rotation})
                if (binding->value) b.write_f64(binding->value, 0.0);
    const auto clean = emu::check_records(b, memory);
    EXPECT_TRUE(clean.empty()) << clean.front();

    const zephel::Element& needle = model.gauge("Airspeed_Indicator").elements.at(1);
    b.write_f64(needle.source.value, 1.0);
    const auto faults = emu::check_records(b, memory);
    b.write_f64(needle.source.value, 0.0);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("gauge \"Airspeed_Indicator\", element 1 (needle) at"), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find("must be zero as stored"), std::string::npos) << faults[0];
}

// One field of the shipped module's records damaged in memory: the check
// names the record and what is wrong with it.
struct Damage {
    const char* name;
    // Writes the damage; gets the module, its model and its layout.
    void (*damage)(Emulated& e, const zephel::RecordLayout& l);
    std::vector<std::string> says;  // fragments of the first fault, in order
};

const zephel::Element& airspeed_needle(const Emulated& e) { return e.model.gauge("Airspeed_Indicator").elements.at(1); }

class DamagedRecord : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedRecord, IsNamedByTheCheck) {
    Emulated e(ZEPHEL_GAU_PATH);
    ASSERT_EQ(airspeed_needle(e).kind, ELEMENT_KIND_NEEDLE);
    GetParam().damage(e, e.backend.layout());
    const auto faults = emu::check_records(e.backend);
    ASSERT_FALSE(faults.empty());
    size_t at = 0;
    for (const std::string& part : GetParam().says) {
        at = faults.front().find(part, at);
        ASSERT_NE(at, std::string::npos) << "missing \"" << part << "\" in: " << faults.front();
    }
}

INSTANTIATE_TEST_SUITE_P(
    ShippedModule, DamagedRecord,
    ::testing::Values(
        Damage{"HeaderInCode",
               [](Emulated& e, const zephel::RecordLayout& l) {
                   e.m.write_u32(address32(e.backend.linkage_address() + l.linkage.gauges), address32(e.model.module_init));
               },
               {"gauge 0 header at 0x1000", "(.text+", "is not in the module's writable data"}},
        Damage{"NameOutsideTheImage",
               [](Emulated& e, const zephel::RecordLayout& l) {
                   e.m.write_u32(address32(e.model.gauges.at(2).header + l.gauge.name), 0x100);
               },
               {"gauge 2 name pointer 0x100 lies outside the image"}},
        Damage{"NullRoutine",
               [](Emulated& e, const zephel::RecordLayout& l) {
                   e.m.write_u32(address32(e.model.gauges.at(1).header + l.gauge.routines + 3 * l.pointer_size), 0);
               },
               {"gauge \"Artificial_Horizon\" header at", "standard routine 3 is null"}},
        Damage{"TableOutsideTheImage",
               [](Emulated& e, const zephel::RecordLayout& l) {
                   e.m.write_u32(address32(airspeed_needle(e).address + l.needle.table), 0x100);
               },
               {"gauge \"Airspeed_Indicator\", element 1 (needle) nonlinearity table at 0x100",
                "lies outside the module's image"}},
        Damage{"TableWithoutEntries",
               [](Emulated& e, const zephel::RecordLayout& l) {
                   e.m.write_u32(address32(airspeed_needle(e).address + l.needle.entry_count), 0);
               },
               {"gauge \"Airspeed_Indicator\", element 1 (needle) at 0x1000", "implausible nonlinearity entry count 0"}},
        Damage{"UnknownKind",
               [](Emulated& e, const zephel::RecordLayout& l) {
                   e.m.write_u32(address32(airspeed_needle(e).address + l.element.kind), 2);
               },
               {"gauge \"Airspeed_Indicator\": element 0x1000", "has unknown kind 2"}},
        Damage{"HostByteSet",
               [](Emulated& e, const zephel::RecordLayout& l) {
                   e.m.write_u32(address32(airspeed_needle(e).address + l.element.zero.begin()[1].from), 0x7);
               },
               {"gauge \"Airspeed_Indicator\", element 1 (needle) at 0x1000", "bytes 36..39 must be zero as stored",
                "offset 36 holds 0x7"}},
        Damage{"HostValueSet",
               [](Emulated& e, const zephel::RecordLayout&) {
                   e.m.write_f64(address32(airspeed_needle(e).source.value), 1.0);
               },
               {"element 1 (needle)", "bytes 64..87 must be zero as stored", "offset 76 holds 0x3ff00000"}},
        Damage{"MouseFunctionInData",
               [](Emulated& e, const zephel::RecordLayout& l) {
                   const zephel::Gauge& g = e.model.gauge("UnderCarriage_Lever");
                   e.m.write_u32(address32(g.mouse_table + l.mouse_row.size + l.mouse_row.function), address32(g.header));
               },
               {"gauge \"UnderCarriage_Lever\" mouse row 1: mouse function (offset 36) points at 0x1000", "(.data+",
                "which is not code of the module"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
