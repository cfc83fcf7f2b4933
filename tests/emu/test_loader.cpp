// The shipped Rt_Zephel.gau mapped and called in the emulator: exports,
// relocations at a foreign base, resources, and direct calls of its routines
// with their results and service calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "walk.h"

namespace {

using gau::CallKind;
using emu::EmulatedModule;
using gau::PeImage;
using emu::ServiceCall;
using namespace emu_test;

// PREFERRED is the base the file itself asks for, as the export test checks; MOVED forces the
// loader to apply every base relocation, so each relocated pointer must shift by MOVED - PREFERRED
// = 0x20000000.
constexpr uint32_t PREFERRED = 0x10000000;
constexpr uint32_t MOVED = 0x30000000;

// Collects each service call a routine makes, in order. Installing the services table is what lets
// the module's forwarders reach on_service; without it a routine reads through a null table, as
// the last emulated test shows.
struct Recorder {
    std::vector<ServiceCall> calls;
    void attach(EmulatedModule& m) {
        m.on_service = [this](const ServiceCall& c) { calls.push_back(c); };
        m.install_services_table();
    }
};

// A name and its ordinal must resolve to the same RVA, ordinal 3 and DllMain must be absent, and
// the relocation table must be non-empty, or the moved-base tests below would prove nothing.
TEST(PeImageOfGau, ExportsByNameAndOrdinalAgree) {
    const PeImage pe = PeImage::load(ZEPHEL_GAU_PATH);
    EXPECT_EQ(pe.image_base(), PREFERRED);
    EXPECT_EQ(pe.export_dll_name(), "Rt_Zephel.gau");
    ASSERT_EQ(pe.exports().size(), 2u);
    EXPECT_EQ(pe.export_rva("ImportTable"), pe.export_rva(1u));
    EXPECT_EQ(pe.export_rva("Linkage"), pe.export_rva(2u));
    EXPECT_NE(pe.export_rva("ImportTable"), pe.export_rva("Linkage"));
    EXPECT_FALSE(pe.export_rva(3u).has_value());
    EXPECT_FALSE(pe.export_rva("DllMain").has_value());
    EXPECT_FALSE(pe.relocations().empty());
}

// Every bitmap resource is the committed picture without its file header.
TEST(PeImageOfGau, BitmapResourcesAreTheCommittedPictures) {
    const PeImage pe = PeImage::load(ZEPHEL_GAU_PATH);
    ASSERT_FALSE(pe.bitmaps().empty());
    // Each resource id names its file as four uppercase hex digits, so id 0x64 is read from
    // "/0064.bmp". The first 14 bytes of the file are the bitmap file header, which the resource
    // does not carry; the four-iterator std::equal also requires the lengths to match.
    for (const auto& [id, dib] : pe.bitmaps()) {
        char name[16];
        std::snprintf(name, sizeof name, "/%04X.bmp", id);
        std::ifstream in(std::string(RESOURCES_DIR) + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(file.size(), 14u);
        EXPECT_TRUE(std::equal(dib.begin(), dib.end(), file.begin() + 14, file.end())) << name;
    }
}

TEST(PeImageOfGau, RejectsFilesThatAreNotA32BitDll) {
    // Two bytes are too short for any header. In the 512 zeroed bytes the e_lfanew field at 0x3C
    // reads 0, so the parser must stop at the missing signature rather than read further.
    EXPECT_THROW(PeImage::parse({'M', 'Z'}, "tiny"), gau::PeError);
    std::vector<uint8_t> bytes(512, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    try {
        PeImage::parse(bytes, "no-pe.gau");
        FAIL() << "accepted a file without a PE header";
    } catch (const gau::PeError& e) {
        EXPECT_NE(std::string(e.what()).find("no-pe.gau: no PE signature"), std::string::npos) << e.what();
    }
    // A path that does not exist is checked against HostError, the type the mangled-field test
    // also catches.
    EXPECT_THROW(PeImage::load("/nonexistent/Rt_Zephel.gau"), zephel::HostError);
}

// Moving the image applies every base relocation: each pointer in Linkage
// moves by the same distance, and the moved code still reaches its records.
TEST(EmulatedGau, RelocationsMoveEveryPointer) {
    // The same file is mapped at both bases; gauges and elements are compared by index, so names
    // and element counts must match first. Unsigned subtraction gives exactly 0x20000000 for every
    // moved pointer.
    const Emulated here(ZEPHEL_GAU_PATH, {.base = PREFERRED});
    const Emulated moved(ZEPHEL_GAU_PATH, {.base = MOVED});
    const auto& a = here.model.gauges;
    const auto& b = moved.model.gauges;
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].header - a[i].header, MOVED - PREFERRED);
        EXPECT_EQ(a[i].name, b[i].name);
        ASSERT_EQ(a[i].elements.size(), b[i].elements.size());
        for (size_t e = 0; e < a[i].elements.size(); ++e)
            EXPECT_EQ(b[i].elements[e].address - a[i].elements[e].address, MOVED - PREFERRED);
    }
    EXPECT_EQ(moved.model.module_init - here.model.module_init, MOVED - PREFERRED);
}

class AtBase : public ::testing::TestWithParam<uint32_t> {};

// Reasons 0 to 3 are the Windows process detach, process attach, thread attach and thread detach
// notifications; the entry must return 1 for each, at both bases.
TEST_P(AtBase, LibraryEntryReturnsOneForEveryReason) {
    Emulated e(ZEPHEL_GAU_PATH, {.base = GetParam()});
    EmulatedModule& m = e.m;
    for (uint32_t reason = 0; reason <= 3; ++reason) EXPECT_EQ(m.call_library_entry(reason), 1u);
}

// Each of the seven standard routines, through every header, hands the
// first gauge's root element (and its own argument) to its service.
TEST_P(AtBase, StandardRoutinesReachTheirServicesWithTheFirstGaugesRoot) {
    Emulated e(ZEPHEL_GAU_PATH, {.base = GetParam()});
    EmulatedModule& m = e.m;
    Recorder rec;
    rec.attach(m);
    const auto& gauges = e.model.gauges;
    // Every gauge's routines are expected to pass this one root, element 0 of gauge 0, not their
    // own gauge's root.
    const uint32_t root = address32(gauges.at(0).elements.at(0).address);
    EXPECT_EQ(gauges[0].name, "AutoSlat_Control");
    for (const zephel::Gauge& g : gauges) {
        SCOPED_TRACE(g.name);
        rec.calls.clear();
        auto routine = [&](int i) { return address32(g.routines[i]); };
        m.call_routine(routine(0), "query");
        // Only routines 1 and 4 take an argument; the distinct values 0xC0FFEE01 and 7 show each
        // reaches its service unchanged.
        m.call_routine(routine(1), 0xC0FFEE01u, "install");
        m.call_routine(routine(2), "initialize");
        m.call_routine(routine(3), "update");
        m.call_routine(routine(4), 7u, "generate");
        m.call_routine(routine(5), "draw");
        m.call_routine(routine(6), "kill");
        // Routines 0 to 5 map to service entries 24 to 29 and routine 6 to entry 31, so entry 30
        // is never used.
        const std::vector<ServiceCall> expected = {{24, root, 0}, {25, root, 0xC0FFEE01u}, {26, root, 0},
                                                   {27, root, 0}, {28, root, 7},           {29, root, 0},
                                                   {31, root, 0}};
        EXPECT_EQ(rec.calls, expected);
    }
    rec.calls.clear();
    // Module init and deinit are called with no arguments and must make no service call at all.
    m.call(address32(e.model.module_init), CallKind::ModuleRoutine, {}, "module init");
    m.call(address32(e.model.module_deinit), CallKind::ModuleRoutine, {}, "module deinit");
    EXPECT_TRUE(rec.calls.empty());
}

// The undercarriage lever's callback and click, called as the simulator does.
TEST_P(AtBase, GearCallbackAndClick) {
    Emulated e(ZEPHEL_GAU_PATH, {.base = GetParam()});
    EmulatedModule& m = e.m;
    Recorder rec;
    rec.attach(m);
    const CallbackSite* gear = nullptr;
    const auto sites = callback_sites(e);
    for (const auto& s : sites)
        if (s.gauge == "UnderCarriage_Lever") gear = &s;
    ASSERT_NE(gear, nullptr);
    const struct {
        double position, picture;
    } cases[] = {{0.0, 0.0}, {16382.999, 0.0}, {16383.0, 1.0}, {20000.0, 1.0}, {std::nan(""), 0.0}};
    for (const auto& c : cases) {
        m.write_f64(gear->value, c.position);
        EXPECT_EQ(m.call_value_callback(gear->callback, gear->element, "gear_icon_cb"), c.picture) << c.position;
        // A positive count shows the callback really ran in the emulator for each case.
        EXPECT_GT(m.last_instruction_count(), 0u);
    }
    EXPECT_TRUE(rec.calls.empty()) << "the gear callback sends nothing";

    const auto clicks = mouse_sites(e);
    auto click = std::find_if(clicks.begin(), clicks.end(), [](auto& s) { return s.gauge == "UnderCarriage_Lever"; });
    ASSERT_NE(click, clicks.end());
    EXPECT_EQ(m.call_mouse_function(click->function, 50, 60, 0x20000000u, "gear_click"), 1);
    // rec.calls is not cleared after the callbacks, so this exact list also confirms the callback
    // cases sent nothing; the click sends one call, entry 36.
    EXPECT_EQ(rec.calls, (std::vector<ServiceCall>{{36, 0x10022, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Bases, AtBase, ::testing::Values(PREFERRED, MOVED),
                         [](const auto& info) { return info.param == PREFERRED ? "Preferred" : "Moved"; });

// A forwarder reached before the simulator has filled ImportTable reads
// through a null table: the emulator stops it with a message.
TEST(EmulatedGau, ServiceCallWithoutServicesTableFaults) {
    // No Recorder is attached, so install_services_table is never called and the table stays null.
    Emulated e(ZEPHEL_GAU_PATH);
    EmulatedModule& m = e.m;
    const uint32_t query = address32(e.model.gauges.at(0).routines[0]);
    try {
        m.call_routine(query, "query");
        FAIL() << "the call went through";
    } catch (const emu::EmulationFault& e) {
        // The query routine reads service entry 24 through the null table: 24 × 4 bytes gives the
        // faulting address 0x60.
        EXPECT_NE(std::string(e.what()).find("query: code at 0x1000"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("read 4 bytes at 0x60, which it may not (access violation)"), std::string::npos)
            << e.what();
    }
}

}  // namespace

namespace {

// The shipped file with one field changed, by the names the PE format gives
// its fields; each must be refused with a message naming that field.
struct PeFile {
    // nt is the PE header offset, opt the optional header, table the section table, all as file
    // offsets.
    std::vector<uint8_t> bytes;
    uint32_t nt = 0, opt = 0, table = 0;
    uint16_t sections = 0;

    PeFile() {
        std::ifstream in(ZEPHEL_GAU_PATH, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // e_lfanew sits at 0x3C; the optional header follows the 4-byte signature and 20-byte file
        // header; the section count is at nt+6 and SizeOfOptionalHeader at nt+20.
        nt = u32(0x3C);
        opt = nt + 24;
        sections = u16(nt + 6);
        table = opt + u16(nt + 20);
    }
    uint32_t u32(uint32_t off) const {
        uint32_t v;
        // Taking the address through at(off + 3) bounds-checks the last of the four bytes, so an
        // offset near the end throws instead of reading past the vector.
        std::memcpy(&v, &bytes.at(off + 3) - 3, 4);
        return v;
    }
    uint16_t u16(uint32_t off) const { return static_cast<uint16_t>(bytes.at(off) | bytes.at(off + 1) << 8); }
    void set32(uint32_t off, uint32_t v) { std::memcpy(&bytes.at(off + 3) - 3, &v, 4); }
    void set16(uint32_t off, uint16_t v) { bytes.at(off) = v & 0xFF, bytes.at(off + 1) = v >> 8; }
    // In a PE32 optional header the data directories start at byte 96, 8 bytes each, RVA first:
    // index 0 is exports, 2 resources, 5 base relocations.
    uint32_t directory(int index) const { return u32(opt + 96 + 8 * index); }
    // Section headers are 40 bytes; fields used here are Name at 0, VirtualSize at 8,
    // VirtualAddress at 12, SizeOfRawData at 16 and PointerToRawData at 20.
    uint32_t section_field(int index, uint32_t field) const { return table + 40 * index + field; }
    // The file offset of an RVA.
    uint32_t at(uint32_t rva) const {
        for (int i = 0; i < sections; ++i) {
            const uint32_t va = u32(section_field(i, 12)), size = u32(section_field(i, 16));
            // The range uses SizeOfRawData. For example, RVA 0x1234 in a section at VirtualAddress
            // 0x1000 with data at 0x400 maps to file offset 0x634.
            if (rva >= va && rva < va + size) return u32(section_field(i, 20)) + (rva - va);
        }
        // A miss records a test failure and returns 0, so the mangler writes near the file start
        // rather than throwing.
        ADD_FAILURE() << "RVA outside the sections";
        return 0;
    }
    // The first bitmap's data entry, through the resource directory's three levels.
    uint32_t bitmap_data_entry() const {
        const uint32_t root = at(directory(2));
        auto first_child = [&](uint32_t dir, uint32_t want) -> uint32_t {
            // A resource directory has a 16-byte header with named and id entry counts at 12 and
            // 14, then 8-byte entries of id and offset; the high bit marks a subdirectory and is
            // masked off. A want of 0 takes the first entry.
            const uint32_t count = u16(dir + 12) + u16(dir + 14);
            for (uint32_t i = 0; i < count; ++i)
                if (want == 0 || u32(dir + 16 + 8 * i) == want) return u32(dir + 20 + 8 * i) & 0x7FFFFFFF;
            return 0;
        };
        // Type 2 is the bitmap type; all offsets are relative to the resource root, hence adding
        // root at each level. The result is a data entry holding the bitmap's RVA at 0 and size at
        // 4.
        const uint32_t ids = root + first_child(root, 2);
        const uint32_t languages = root + first_child(ids, 0);
        return root + first_child(languages, 0);
    }
};

struct Mangled {
    const char* name;
    void (*mangle)(PeFile&);
    const char* says;
};

class MangledField : public ::testing::TestWithParam<Mangled> {};

TEST_P(MangledField, IsRefusedNamingTheField) {
    PeFile pe;
    GetParam().mangle(pe);
    try {
        const PeImage image = PeImage::parse(pe.bytes, "mangled.gau");
        EmulatedModule m(image);
        FAIL() << "loaded";
    } catch (const zephel::HostError& e) {
        const std::string message = e.what();
        // rfind at position 0 checks that the message begins with the file's name.
        EXPECT_EQ(message.rfind("mangled.gau: ", 0), 0u) << message;
        EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
    }
}

// Optional-header offsets used: 16 AddressOfEntryPoint, 28 ImageBase, 56 SizeOfImage, 60
// SizeOfHeaders, 100 the export directory's size. In the export directory, 20 is NumberOfFunctions
// and 32 AddressOfNames; a relocation block starts with its page RVA and SizeOfBlock.
INSTANTIATE_TEST_SUITE_P(
    Fields, MangledField,
    ::testing::Values(
        Mangled{"PeHeaderPastTheEnd", [](PeFile& p) { p.set32(0x3C, 0x7FFFFFF0); }, "(e_lfanew) reaches past the end"},
        Mangled{"ManySections", [](PeFile& p) { p.set16(p.nt + 6, 4000); }, "4000 sections (NumberOfSections)"},
        Mangled{"HugeImage", [](PeFile& p) { p.set32(p.opt + 56, 0xFFFFF000); }, "SizeOfImage 0xfffff000"},
        Mangled{"HeadersPastTheFile", [](PeFile& p) { p.set32(p.opt + 60, 0x7FFFFFFF); }, "SizeOfHeaders 0x7fffffff"},
        Mangled{"EntryOutside", [](PeFile& p) { p.set32(p.opt + 16, 0x7FFFFFF0); }, "AddressOfEntryPoint 0x7ffffff0"},
        Mangled{"ImageBaseZero", [](PeFile& p) { p.set32(p.opt + 28, 0); }, "(ImageBase) lies in the lowest 64 KiB"},
        Mangled{"ImageOverTheHost", [](PeFile& p) { p.set32(p.opt + 28, 0x7FFE0000); }, "(ImageBase) with"},
        Mangled{"SectionDataPastTheFile", [](PeFile& p) { p.set32(p.section_field(0, 20), 0x7FFFFF00); },
                "section 1 \".text\"'s data (PointerToRawData 0x7fffff00"},
        Mangled{"SectionPastTheImage", [](PeFile& p) { p.set32(p.section_field(0, 8), 0x7FFFFFFF); },
                "section 1 \".text\" (VirtualAddress 0x1000, VirtualSize 0x7fffffff) reaches past the image"},
        Mangled{"SectionsOverlapping", [](PeFile& p) { p.set32(p.section_field(1, 12), 0x1000); },
                "overlaps or comes before section 1"},
        Mangled{"UnprintableSectionName", [](PeFile& p) { p.bytes.at(p.section_field(0, 0)) = 0x07, p.set32(p.section_field(0, 20), 0x7FFFFF00); },
                "section 1 \"?text\"'s data"},
        Mangled{"ExportDirectoryPastTheImage", [](PeFile& p) { p.set32(p.opt + 100, 0x7FFFFFFF); },
                "the export directory (data directory 0: RVA"},
        Mangled{"ExportCountHuge", [](PeFile& p) { p.set32(p.at(p.directory(0)) + 20, 0x10000000); },
                "268435456 functions (NumberOfFunctions)"},
        Mangled{"ExportNamesPastTheSection", [](PeFile& p) { p.set32(p.at(p.directory(0)) + 32, 0x7FFFFFF0); },
                "the export name table (AddressOfNames): 8 bytes at RVA 0x7ffffff0 lie outside every section"},
        Mangled{"RelocationBlockWrapping", [](PeFile& p) { p.set32(p.at(p.directory(5)) + 4, 0xFFFFFFF8); },
                "has SizeOfBlock 0xfffffff8"},
        Mangled{"RelocationOutsideTheImage", [](PeFile& p) { p.set32(p.at(p.directory(5)), 0x7FFFF000); },
                "relocates the word at RVA 0x7ffff"},
        Mangled{"ResourceDirectoryTooSmall", [](PeFile& p) { p.set32(p.opt + 96 + 8 * 2 + 4, 20); },
                "the resource type directory at offset 0x0 has"},
        Mangled{"ResourceDirectoryCut", [](PeFile& p) { p.set32(p.opt + 96 + 8 * 2 + 4, 8); },
                "the resource type directory at offset 0x0 lies outside the resource directory"},
        Mangled{"BitmapSizeHuge", [](PeFile& p) { p.set32(p.bitmap_data_entry() + 4, 0xF0000000); },
                "bytes at RVA"},
        Mangled{"BitmapOutsideTheSections", [](PeFile& p) { p.set32(p.bitmap_data_entry(), 0x7FFF0000); },
                "lie outside every section"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a regular file is read as a module; anything else is named, and
// nothing blocks on a FIFO or reads a device for ever.
TEST(PeImageLoad, RefusesWhatIsNoRegularFile) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zephel-pe-load-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "fifo.gau").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = (dir / "big.gau").string();
    std::ofstream(big).put('M');
    // Resizing past the limit makes a sparse file of 67108865 bytes, one over the 64 MiB that
    // MAX_MODULE_FILE allows, without writing its contents.
    std::filesystem::resize_file(big, gau::MAX_MODULE_FILE + 1);
    const std::pair<std::string, std::string> cases[] = {
        {dir.string(), ": is a directory, not a module; give a regular file"},
        {fifo, ": is a FIFO (named pipe), not a module; give a regular file"},
        {"/dev/zero", ": is a character device, not a module; give a regular file"},
        {"/dev/null", ": is a character device, not a module; give a regular file"},
        {big, ": the module is 67108865 bytes, more than the limit of 64 MiB"},
        {(dir / "missing.gau").string(), ": cannot read the module (No such file or directory)"},
    };
    for (const auto& [path, says] : cases) {
        try {
            PeImage::load(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const gau::PeError& e) {
            // Each message is compared whole and must start with the given path.
            EXPECT_EQ(std::string(e.what()), path + says);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
