// The Wine backend's guards: the deliberately wrong fixture module, loaded
// by Windows' own loader and run on the processor, is caught with the same
// messages the emulated backend gives; and files Windows refuses are
// refused with Windows' reason.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/host.h"
#include "host/model.h"
#include "host/wine/wine_backend.h"

namespace {

using zephel::Address;
using zephel::WineBackend;

std::string fault_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const zephel::HostError& e) {
        return e.what();
    }
    return "(no fault)";
}

void expect_in_order(const std::string& message, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        at = message.find(part, at);
        ASSERT_NE(at, std::string::npos) << "missing \"" << part << "\" in: " << message;
    }
}

struct Quiet final : zephel::PanelServices {
    void element_list(int, Address, uint32_t) override {}
    void trigger_key_event(uint32_t, uint32_t) override {}
};

// The fixture's gauges as the host's model reads them.
struct Fixture {
    WineBackend& b;
    zephel::Module model = zephel::read_module(b);
    // The root's only child: each fixture gauge's icon.
    const zephel::Element& icon(const std::string& gauge) const { return model.gauge(gauge).elements.at(1); }
    // The child row's.
    Address mouse_function(const std::string& gauge) const { return model.gauge(gauge).mouse_rows.at(1).function; }
};

struct GuardCase {
    const char* gauge;
    bool mouse;
    std::vector<std::string> says;
};

class WineGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(WineGuard, FiresWithAClearMessageAndTheNextCallRunsCleanly) {
    const GuardCase& c = GetParam();
    WineBackend b(WRONG_MODULE_PATH, {.check_records = false, .call_timeout_ms = 2000});
    Quiet services;
    b.install_services(services);
    Fixture f{b};
    std::string message;
    if (c.mouse) {
        message = fault_of([&] { b.call_mouse_function(f.mouse_function(c.gauge), 1, 2, 0x20000000u); });
    } else {
        const zephel::Element& icon = f.icon(c.gauge);
        b.write_f64(icon.source.value, 42.0);
        message = fault_of([&] { b.call_value_callback(icon.callback, icon.address); });
    }
    expect_in_order(message, c.says);
    // Backed out of cleanly: Packed_Eight's callback (stored four bytes late)
    // still answers on the same Wine process.
    const zephel::Element& packed = f.icon("Packed_Eight");
    b.write_f64(packed.source.value, 7.5);
    const Address late_callback = b.read_pointer(packed.address + b.layout().icon.callback + 4);
    EXPECT_EQ(b.call_value_callback(late_callback, packed.address), 7.5);
}

INSTANTIATE_TEST_SUITE_P(
    WrongModule, WineGuard,
    ::testing::Values(
        GuardCase{"Wrong_Convention", false,
                  {"value callback 0x1000", "(.text+", "removed 0 bytes of arguments from the stack, but takes 4",
                   "__stdcall"}},
        GuardCase{"Wrong_Convention", true, {"mouse function", "removed 0 bytes of arguments from the stack, but takes 8"}},
        GuardCase{"Record_Writer", false,
                  {"code at 0x1000", "(.text+", "wrote at 0x1000", "(.data+", "inside the module's own image"}},
        GuardCase{"Unknown_Service", true,
                  {"called panel services entry 30 (byte offset 0x78), which the module never calls"}},
        GuardCase{"Register_Thief", true, {"did not preserve EBX"}},
        GuardCase{"Data_Runner", false, {"executed 0x1000", "(.data+", "not code of the module"}},
        GuardCase{"Integer_Result", false, {"left 0 values on the x87 stack, expected 1"}},
        GuardCase{"Control_Word", false, {"changed the x87 control word from 0x027F to 0x037F"}}),
    [](const auto& info) { return std::string(info.param.gauge) + (info.param.mouse ? "_Mouse" : "_Callback"); });

// A routine that never returns is stopped after the time allowed; the
// backend then refuses further calls instead of hanging.
TEST(WineGuardTimeout, RunawayIsStopped) {
    WineBackend b(WRONG_MODULE_PATH, {.check_records = false, .call_timeout_ms = 1000});
    Fixture f{b};
    const zephel::Element& icon = f.icon("Runaway");
    b.write_f64(icon.source.value, 42.0);
    expect_in_order(fault_of([&] { b.call_value_callback(icon.callback, icon.address); }),
                    {"value callback", "did not return within 1 s; the Win32 host program under Wine was stopped"});
    expect_in_order(fault_of([&] { b.call_routine(f.model.gauge("Runaway").routines[0]); }),
                    {"did not return within 1 s"});
}

// A mouse function that sends thousands of key events, run on the processor,
// is stopped through the host by name, as on the other backends.
TEST(WineGuardKeyFlood, IsStoppedNamingTheMouseFunction) {
    WineBackend b(WRONG_MODULE_PATH, {.check_records = false, .call_timeout_ms = 5000});
    zephel::Host host(b);
    expect_in_order(fault_of([&] { host.press("Key_Flood", 1, 1); }),
                    {"mouse function of gauge \"Key_Flood\" mouse row 1 made more than 16 key events"});
    EXPECT_EQ(host.key_events().size(), static_cast<size_t>(zephel::kMaxServiceCallsPerCall));
}

// The record packed to 8 bytes is found in the memory Windows mapped.
TEST(WineGuardRecords, PackedRecordIsRefusedAtLoad) {
    expect_in_order(fault_of([] { WineBackend b(WRONG_MODULE_PATH); }),
                    {WRONG_MODULE_PATH, ": the records do not have the simulator's layout",
                     "gauge \"Packed_Eight\", element 1 (icon) at 0x1000", "(.data+", "offset 116 holds 0x2",
                     "packed to more than 4 bytes"});
}

TEST(WineGuardLoad, WindowsReasonsForRefusingAFile) {
    const std::string junk = ::testing::TempDir() + "zephel-not-a-module.gau";
    std::ofstream(junk) << "not a module";
    expect_in_order(fault_of([&] { WineBackend b(junk); }),
                    {junk, "LoadLibrary", "error 193", "not a valid Win32 application"});
    // A file that is not there never reaches Windows.
    expect_in_order(fault_of([] { WineBackend b("/nonexistent/Rt_Zephel.gau"); }),
                    {"/nonexistent/Rt_Zephel.gau: cannot read the module (No such file or directory)"});
    // A Windows program that Windows loads but that exports no Linkage.
    expect_in_order(fault_of([] { WineBackend b(ZEPHEL_WINE_HOST); }), {"GetProcAddress finds no Linkage"});
    // The Wine process that refused serves the next backend.
    WineBackend good(ZEPHEL_GAU_PATH);
    EXPECT_NE(good.read_u32(good.linkage_address()), 0u);
}

// A backend made on one thread and ended on another (serve loads a changed
// module beside the running one): the Wine process outlives the thread that
// started it and serves the next backend.
TEST(WineGuardLoad, MadeOnOneThreadEndedOnAnother) {
    std::unique_ptr<WineBackend> made;
    std::thread([&] { made = std::make_unique<WineBackend>(ZEPHEL_GAU_PATH); }).join();
    const uint32_t linkage = made->read_u32(made->linkage_address());
    EXPECT_NE(linkage, 0u);
    std::thread([&] { made.reset(); }).join();
    WineBackend next(ZEPHEL_GAU_PATH);
    EXPECT_EQ(next.read_u32(next.linkage_address()), linkage);
}

// Linux names Windows cannot spell still load, through a copy that is
// removed once Windows has mapped it.
TEST(WineGuardLoad, ModulesUnderNamesWindowsCannotSpellLoad) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "zephel-odd-names";
    fs::remove_all(dir);
    const auto leftovers = [] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            n += e.path().filename().string().rfind("zephel-wine-", 0) == 0;
        return n;
    };
    const int before = leftovers();
    for (const std::string name : {"a:b?.gau", "quote\"pipe|.gau", "trailing dot./Rt_Zephel.gau",
                                   "back\\slash.gau", "latin1 \xe9.gau"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        fs::copy_file(ZEPHEL_GAU_PATH, path, fs::copy_options::overwrite_existing);
        WineBackend b(path.string());
        zephel::Host host(b);
        ASSERT_EQ(host.module().gauges.size(), 9u);
        EXPECT_EQ(host.module().gauges.front().name, "AutoSlat_Control");
    }
    EXPECT_EQ(leftovers(), before);
    fs::remove_all(dir);
}

// The host reaches only memory Windows lets it: nothing unmapped, no write
// into the module's code.
TEST(WineGuardLoad, HostAccessStaysWithinWhatWindowsAllows) {
    WineBackend b(ZEPHEL_GAU_PATH);
    expect_in_order(fault_of([&] { b.read_u32(0x10); }), {"4 bytes at 0x00000010 are not readable memory"});
    const zephel::Module model = zephel::read_module(b);
    expect_in_order(fault_of([&] { b.write_f64(model.module_init, 1.0); }),  // in .text
                    {"8 bytes at 0x1000", "are not writable memory"});
    // A binding is the simulator's to write, and reads back as written.
    const Address value = model.gauges.at(0).elements.at(1).source.value;  // the slat icon
    b.write_f64(value, -0.0);
    EXPECT_EQ(std::bit_cast<uint64_t>(b.read_f64(value)), 0x8000000000000000ull);
}

}  // namespace
