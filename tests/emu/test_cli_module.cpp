// `zephel --module PATH [--loader wine]`: every subcommand run on the
// emulated .gau and on the .gau loaded by Windows' own loader under Wine
// gives byte for byte what it gives on the module linked into zephel.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "patch.h"

namespace {

namespace fs = std::filesystem;

// The exit code of one zephel run, with -1 when popen fails or the child ends without exiting
// normally, for example on a signal.
struct Outcome {
    int status;
    std::string out;  // stdout and stderr
};

// Runs zephel through the shell with `environment` as a prefix of assignments. The executable path
// is single-quoted, but `args` goes in as raw shell text, so callers quote their own paths (see
// at()). The trailing 2>&1 merges stderr into the one captured stream.
Outcome zephel_with(const std::string& environment, const std::string& args) {
    const std::string command = environment + " '" + ZEPHEL_EXE + "' " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "cannot run " + command};
    std::string out;
    char buffer[4096];
    // Reads in 4096-byte chunks until fread returns 0, so output of any length is kept whole.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code; only a normal exit is decoded, and anything
    // else becomes -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

Outcome zephel(const std::string& args) { return zephel_with("", args); }

// The whole file as bytes. A file that cannot be opened yields an empty string, which the picture
// test checks for.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ModuleOption : public ::testing::Test {
protected:
    // One directory per process id, so test binaries run side by side do not share files. TearDown
    // removes it after each test, so every test starts with an empty directory.
    fs::path dir = fs::temp_directory_path() / ("zephel-emu-cli-" + std::to_string(getpid()));
    // Quoted and ending in a space, so a loader string can be put directly in front of a
    // subcommand.
    const std::string module = std::string("--module '") + ZEPHEL_GAU_PATH + "' ";
    // The two ways of running the shipped file, with their names for messages.
    const std::pair<std::string, const char*> loaders[2] = {{module, "emulated"}, {module + "--loader wine ", "wine"}};
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    // A path inside dir in single quotes, so names with spaces or letters outside ASCII reach
    // zephel as one argument; a name holding a single quote would break the quoting.
    std::string at(const char* name) { return "'" + (dir / name).string() + "'"; }
};

// Each command runs once without --module, on the linked module, as the reference; then under both
// loaders, where exit code and merged output must match it exactly.
TEST_F(ModuleOption, TextSubcommandsMatchTheLinkedModule) {
    // 'Heading Indicator' is quoted because the arguments go through the shell and the name holds
    // a space.
    const char* commands[] = {"inspect", "panelcfg", "state AutoSlat_Control", "state Artificial_Horizon",
                              "state UnderCarriage_Lever", "state Flap_Lever", "state GearFlap_Placard",
                              "state Airspeed_Indicator", "state Radio_Altimeter", "state Compass",
                              "state 'Heading Indicator'"};
    for (const char* c : commands) {
        const Outcome native = zephel(c);
        EXPECT_EQ(native.status, 0) << c << ": " << native.out;
        for (const auto& [loader, name] : loaders) {
            const Outcome shipped = zephel(loader + c);
            EXPECT_EQ(shipped.status, 0) << name << " " << c << ": " << shipped.out;
            EXPECT_EQ(native.out, shipped.out) << name << " " << c;
        }
    }
}

TEST_F(ModuleOption, PicturesAndAnimationsMatchTheLinkedModule) {
    // One scenario that covers ramps of several values at once, clicks on two levers and a held
    // click on the compass, so the GIF and key-event report depend on timing, input and drawing
    // together.
    std::ofstream(dir / "s.json") << R"({"name": "thresholds", "ticks_per_second": 18, "frames_per_second": 6,
      "duration": 3, "start": {"airspeed": 90, "gear": 0, "pitch": 40, "heading": 350, "course": 359},
      "timeline": [
        {"at": 0.2, "ramp": {"airspeed": {"to": 105, "over": 2}, "pitch": {"to": 50, "over": 2},
                             "heading": {"to": 370, "over": 2}}},
        {"at": 0.5, "click": {"gauge": "UnderCarriage_Lever", "x": 80, "y": 35}},
        {"at": 1.0, "click": {"gauge": "Flap_Lever", "x": 60, "y": 125}},
        {"at": 1.5, "click": {"gauge": "Compass", "x": 62, "y": 285, "hold": 0.5}}]})";
    // Each run pairs a command prefix with its output's file name, which at() appends as the
    // argument of -o.
    const std::pair<std::string, const char*> runs[] = {
        {"render Compass -o ", "compass.png"}, {"panel -o ", "panel.png"}, {"play " + at("s.json") + " -o ", "s.gif"}};
    for (const auto& [command, file] : runs) {
        // Outputs are prefixed "native-", "emulated-" or "wine-", so all three stay side by side
        // in dir for comparison.
        const std::string native_file = std::string("native-") + file;
        const Outcome native = zephel(command + at(native_file.c_str()));
        ASSERT_EQ(native.status, 0) << native.out;
        const std::string a = slurp(dir / native_file);
        EXPECT_FALSE(a.empty()) << file;
        for (const auto& [loader, name] : loaders) {
            const std::string shipped_file = std::string(name) + "-" + file;
            const Outcome shipped = zephel(loader + command + at(shipped_file.c_str()));
            ASSERT_EQ(shipped.status, 0) << name << ": " << shipped.out;
            // The same report, the output's name apart (key events included).
            std::string report = shipped.out;
            // Every mention of the shipped output's name becomes the native one before comparing
            // reports. Each find starts again from the beginning, which ends only because
            // native_file never contains shipped_file.
            for (size_t at; (at = report.find(shipped_file)) != std::string::npos;)
                report.replace(at, shipped_file.size(), native_file);
            EXPECT_EQ(report, native.out) << name << " " << command;
            // EXPECT_TRUE on the comparison rather than EXPECT_EQ, so a failure prints the message
            // and not both files' bytes.
            EXPECT_TRUE(a == slurp(dir / shipped_file)) << file << " differs between the linked module and the "
                                                        << name << " .gau";
        }
    }
}

// A path that does not exist is a usage error (status 2); a file that exists but is not a proper
// module fails with status 1.
TEST_F(ModuleOption, BadModulesAreRefusedWithTheReason) {
    const Outcome missing = zephel("--module /nonexistent/Rt_Zephel.gau inspect");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("--module /nonexistent/Rt_Zephel.gau: no such file"), std::string::npos) << missing.out;

    const Outcome wrong = zephel(std::string("--module '") + WRONG_MODULE_PATH + "' inspect");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("the records do not have the simulator's layout"), std::string::npos) << wrong.out;
    EXPECT_NE(wrong.out.find("\"Packed_Eight\""), std::string::npos) << wrong.out;

    std::ofstream(dir / "not.gau") << "not a module";
    const Outcome junk = zephel("--module " + at("not.gau") + " inspect");
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(junk.out.find("not.gau: not a Windows executable"), std::string::npos) << junk.out;
}

// The Wine loader must give the same layout message as the emulated one, and for a non-executable
// file the Windows error code and its text.
TEST_F(ModuleOption, UnderWineBadModulesAreRefusedWithWindowsReason) {
    const std::string wine = " --loader wine inspect";
    const Outcome wrong = zephel(std::string("--module '") + WRONG_MODULE_PATH + "'" + wine);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("the records do not have the simulator's layout"), std::string::npos) << wrong.out;
    EXPECT_NE(wrong.out.find("\"Packed_Eight\""), std::string::npos) << wrong.out;

    std::ofstream(dir / "not.gau") << "not a module";
    const Outcome junk = zephel("--module " + at("not.gau") + wine);
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(junk.out.find("not.gau: Windows refused to load it (LoadLibrary): error 193"), std::string::npos)
        << junk.out;
    EXPECT_NE(junk.out.find("not a valid Win32 application"), std::string::npos) << junk.out;

    // ZEPHEL_WINE pointing at no program makes zephel report that Wine is missing rather than fail
    // later.
    const Outcome missing = zephel_with("ZEPHEL_WINE=/nonexistent/wine", "--module '" + std::string(ZEPHEL_GAU_PATH) + "'" + wine);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("Wine is not installed"), std::string::npos) << missing.out;

    // --loader wine alone is a usage error (status 2), since it needs a file given by --module.
    const Outcome no_module = zephel("--loader wine inspect");
    EXPECT_EQ(no_module.status, 2);
    EXPECT_NE(no_module.out.find("--loader wine runs a built .gau: give it with --module PATH"), std::string::npos)
        << no_module.out;
}

// What no module file is, and a module that would run an instruction the
// simulator's process cannot: one message naming the file and the fault.
TEST_F(ModuleOption, WhatCannotBeAModuleIsNamed) {
    // A named pipe is one of the non-regular files, next to a directory and a character device,
    // that must be refused with status 2.
    ASSERT_EQ(mkfifo((dir / "fifo.gau").c_str(), 0600), 0);
    // The single byte 0xFA over the gear lever's value callback; with no --loader the emulated
    // loader runs it and must stop, naming the callback's address and the instruction.
    const std::vector<uint8_t> patched = emu_test::patched_gau({0xFA});  // cli
    std::ofstream(dir / "cli.gau", std::ios::binary).write(reinterpret_cast<const char*>(patched.data()),
                                                             static_cast<std::streamsize>(patched.size()));
    const struct {
        std::string path, command, says;
        int status;
    } cases[] = {
        {dir.string(), "inspect", "--module " + dir.string() + ": is a directory, not a module", 2},
        {(dir / "fifo.gau").string(), "inspect", (dir / "fifo.gau").string() + ": is a FIFO (named pipe), not a module", 2},
        {"/dev/zero", "inspect", "--module /dev/zero: is a character device, not a module", 2},
        {(dir / "cli.gau").string(), "state UnderCarriage_Lever", (dir / "cli.gau").string() + ": value callback 0x", 1},
        {(dir / "cli.gau").string(), "state UnderCarriage_Lever", "would run `cli` at 0x", 1},
    };
    for (const auto& c : cases) {
        const Outcome o = zephel("--module '" + c.path + "' " + c.command);
        EXPECT_EQ(o.status, c.status) << c.path << ": " << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        // Exactly one newline: the whole output is the one message line.
        EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << "one message: " << o.out;
    }
}

// Whatever a module's file is called on this side (letters outside ASCII,
// spaces), both loaders run it; the first load of a fresh Wine process is
// the one that used to lose such names.
TEST_F(ModuleOption, ModuleFileNamesOutsideAsciiRunOnBothLoaders) {
    // The reference is the linked module's inspect output, which each copy must reproduce under
    // either loader.
    const std::string expected = zephel("inspect").out;
    for (const char* name : {"Zeppelin Höhe.gau", "ü/Rt_Zephel.gau", "Ζέφυρος.gau"}) {
        // "ü/Rt_Zephel.gau" lies in a subdirectory, which has to exist before the copy.
        fs::create_directories((dir / name).parent_path());
        fs::copy_file(ZEPHEL_GAU_PATH, dir / name);
        // An empty loader string leaves --module on its default, the emulated loader.
        for (const auto& [loader, what] : {std::pair<std::string, const char*>{"", "emulated"}, {"--loader wine ", "wine"}}) {
            SCOPED_TRACE(std::string(name) + " " + what);
            // Each run of zephel starts its own Wine host program.
            const Outcome r = zephel("--module " + at(name) + " " + loader + "inspect");
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, expected);
        }
    }
}

}  // namespace
