// The record check at load (host/gau/record_check.h): the wrong fixture
// module's packed record, the shipped module, the linked module under this
// machine's layout, and the shipped module's records damaged field by field.
#include <gtest/gtest.h>

#include "host/gau/record_check.h"
#include "host/native_backend.h"
#include "walk.h"

namespace {

using namespace emu_test;

// A record packed to 8 bytes moves fields into host-owned bytes: the layout
// check at load names the gauge, the record and the offset.
TEST(RecordCheck, CatchesTheRecordPackedToEightBytes) {
    const Emulated e(WRONG_MODULE_PATH);
    const auto faults = e.backend.record_faults();
    ASSERT_FALSE(faults.empty());
    const std::string& f = faults.front();
    EXPECT_NE(f.find("gauge \"Packed_Eight\", element 1 (icon) at 0x1000"), std::string::npos) << f;
    EXPECT_NE(f.find("offset 116 holds 0x2"), std::string::npos) << f;  // picture count, four bytes late
    EXPECT_NE(f.find("packed to more than 4 bytes"), std::string::npos) << f;
    for (const std::string& other : faults) EXPECT_NE(other.find("Packed_Eight"), std::string::npos) << other;
}

TEST(RecordCheck, ShippedModulePasses) {
    const Emulated e(ZEPHEL_GAU_PATH);
    const auto faults = e.backend.record_faults();
    EXPECT_TRUE(faults.empty()) << faults.front();
}

// The same rules under this machine's layout, on the natively linked
// module's records: they hold, and a host field the host has written is found.
TEST(RecordCheck, LinkedModuleUnderThisMachinesLayout) {
    // The process's memory, as one section of data and code.
    struct ProcessMemory final : gau::ModuleImage {
        gau::PeSection all{.name = "process", .characteristics = 0xA0000000u};
        bool in_image(zephel::Address, uint64_t) const override { return true; }
        const gau::PeSection* section_at(zephel::Address) const override { return &all; }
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
    const auto clean = gau::check_records(b, memory);
    EXPECT_TRUE(clean.empty()) << clean.front();

    const zephel::Element& needle = model.gauge("Airspeed_Indicator").elements.at(1);
    b.write_f64(needle.source.value, 1.0);
    const auto faults = gau::check_records(b, memory);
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
    const auto faults = e.backend.record_faults();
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
