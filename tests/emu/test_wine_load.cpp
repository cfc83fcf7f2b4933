// Loading under Wine: files Windows refuses are refused with Windows'
// reason, a backend may end on another thread than the one that made it,
// names Windows cannot spell still load, and the host reaches only memory
// Windows lets it. (The call guards are in test_guards.cpp, on both loaders.)
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "faults.h"
#include "host/host.h"
#include "host/model.h"
#include "host/wine/wine_backend.h"

namespace {

using emu_test::expect_in_order;
using emu_test::fault_of;
using zephel::Address;
using zephel::WineBackend;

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
