// zephel given hostile destinations, inputs and numbers: it never harms a
// file it should not, never blocks or balloons, and says what was wrong.
// Every case runs on both backends (the linked module and the built .gau).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"

using namespace zephel_cli_test;

namespace {

// Fixture parameterised by a bool that picks the backend: false runs the linked module and true
// the emulated .gau, as named where the suite is instantiated. Tests that call zephel() directly
// instead of run() skip the backend arguments so they can pass their own --module or --resources.
class Safety : public CliTest, public ::testing::WithParamInterface<bool> {
protected:
    std::vector<std::string> backend() const { return backend_args(GetParam()); }
    // The backend arguments go before the test's own, so global options such as --module or
    // --resources precede the subcommand. stdout_to sends the program's standard output to a path;
    // passing "/dev/full" makes every write to it fail.
    Outcome run(const std::vector<std::string>& args, const std::string& stdout_to = "") const {
        return zephel(backend() + args, stdout_to);
    }
};

// One row of a table test. what labels the SCOPED_TRACE, status is the expected exit code, and
// each string in said must appear somewhere on stderr. In these tables, 2 goes with bad options or
// option-driven limits, and 1 with failures found in files or in the work.
struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;  // each must appear on stderr
};

// The order of the expected strings is not checked. The full stderr is streamed on any mismatch so
// a failing case shows what was actually said.
void expect_outcome(const Outcome& r, const Case& c) {
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << "missing '" << s << "' in\n" << r.err;
}

// lstat does not follow symbolic links, so a link reports S_IFLNK rather than its target's kind. A
// missing path gives 0, which matches no S_IF* constant.
mode_t kind_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A half-second scenario with one gauge and an empty timeline. The frames test below expects it to
// yield five frames, frame-0000 to frame-0004.
const char* kScenario = R"({"duration": 0.5, "gauges": ["Compass"], "timeline": []})";

// ---- Outputs ---------------------------------------------------------------

// Whatever -o names, only a regular file or a new name is replaced; a device
// is written through, the rest refused, and nothing is left behind.
TEST_P(Safety, OutputsReplaceOnlyRegularFilesAndNeverAnInput) {
    spit(dir_ / "scenario.json", kScenario);
    // The hard link shares the scenario's inode, so refusing it as an output needs a check of file
    // identity, not of the name.
    fs::create_hard_link(dir_ / "scenario.json", dir_ / "scenario-link.json");
    // Opening a FIFO for writing blocks until a reader appears, so this case also shows the
    // refusal happens without opening it for write.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    fs::create_directory(dir_ / "adir");
    // The target "nowhere" does not exist, so writing through this link would create a new file
    // elsewhere.
    fs::create_symlink("nowhere", dir_ / "dangling");
    spit(dir_ / "old.png", "old");
    // link.png is left out of the table and used at the end, where writing through it must
    // succeed.
    fs::create_symlink("old.png", dir_ / "link.png");
    // Only the emulated backend needs a module copy to aim -o at; the original module at
    // ZEPHEL_GAU_PATH is never used as a destination.
    if (GetParam()) fs::copy_file(ZEPHEL_GAU_PATH, dir_ / "copy.gau");

    std::vector<Case> cases = {
        {"a device is written through", {"render", "Compass", "-o", "/dev/null"}, 0, {}},
        {"a full device fails", {"render", "Compass", "-o", "/dev/full"}, 1, {"/dev/full"}},
        {"a FIFO", {"render", "Compass", "-o", "fifo"}, 1, {"fifo", "FIFO"}},
        {"a directory", {"panel", "-o", "adir"}, 1, {"adir", "is a directory"}},
        {"a link to nothing", {"render", "Compass", "-o", "dangling"}, 1, {"dangling", "symbolic link"}},
        {"the scenario", {"play", "scenario.json", "-o", "scenario.json"}, 1, {"scenario.json", "the scenario"}},
        {"the scenario by another name", {"play", "scenario.json", "-o", "scenario-link.json"}, 1, {"the scenario"}},
        {"frames into a file", {"play", "scenario.json", "-o", "x.gif", "--frames", "scenario.json"}, 1,
         {"not a directory"}},
        {"frames into a device", {"play", "scenario.json", "-o", "x.gif", "--frames", "/dev/null"}, 1,
         {"/dev/null", "character device"}},
        {"frames under a missing directory", {"play", "scenario.json", "-o", "x.gif", "--frames", "no/frames"}, 1,
         {"directory no does not exist"}},
    };
    // The linked backend draws its bitmaps from a --resources directory, so only it can be pointed
    // at one of them.
    if (!GetParam()) {
        const fs::path res = copy_resources(dir_ / "res");
        // face.bmp is a second name for res/1900.bmp; the expected message names 1900.bmp, so the
        // run recognises the bitmap through the link.
        fs::create_hard_link(res / "1900.bmp", dir_ / "face.bmp");
        cases.push_back({"a bitmap", {"--resources", "res", "render", "Compass", "-o", "res/1900.bmp"}, 1,
                         {"res/1900.bmp", "a bitmap the module is drawn from"}});
        cases.push_back({"a bitmap by another name", {"--resources", "res", "panel", "-o", "face.bmp"}, 1,
                         {"face.bmp", "1900.bmp"}});
    }
    // Taken once, before every case, so a leftover temporary or partial output from any single
    // case shows up as a difference.
    const std::set<std::string> before = files();
    const std::string scenario = slurp(dir_ / "scenario.json");
    // The pristine bitmap; the copy under res must still match it after each case.
    const std::string bitmap = slurp(fs::path(ZEPHEL_RESOURCES) / "1900.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_outcome(run(c.args), c);
        EXPECT_EQ(files(), before);  // no temporary left, nothing new
        // A write that replaced these by rename would turn them into regular files, so their kinds
        // are rechecked after every case.
        EXPECT_EQ(kind_of(dir_ / "fifo"), S_IFIFO);
        EXPECT_EQ(kind_of("/dev/null"), S_IFCHR);
        EXPECT_EQ(slurp(dir_ / "scenario.json"), scenario);
        if (!GetParam()) {
            EXPECT_EQ(slurp(dir_ / "res" / "1900.bmp"), bitmap);
        }
    }

    if (GetParam()) {
        // The module, by its name and by another, through a copy of it.
        fs::create_hard_link(dir_ / "copy.gau", dir_ / "copy-link.gau");
        const std::string module = slurp(dir_ / "copy.gau");
        for (const char* out : {"copy.gau", "copy-link.gau"}) {
            // zephel() is called directly, so the copy is the only module named and no backend
            // arguments add another.
            const Outcome r = zephel({"--module", "copy.gau", "render", "Compass", "-o", out});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("the module of --module"), std::string::npos) << r.err;
        }
        EXPECT_EQ(slurp(dir_ / "copy.gau"), module);
    }

    // A link to a regular file: the file is replaced, the link stays a link.
    const Outcome r = run({"render", "Compass", "-o", "link.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kind_of(dir_ / "link.png"), S_IFLNK);
    // Bytes 1 to 3 of a PNG signature spell "PNG", so old.png now holds a rendered image, reached
    // through the link.
    EXPECT_EQ(slurp(dir_ / "old.png").substr(1, 3), "PNG");
}

// The frames go into an existing directory beside what is there, or into a
// new one; the run removes only what it made, even a folder whose name it
// once used for its own.
TEST_P(Safety, FramesAreAddedBesideWhatIsThereAndNothingElseIsRemoved) {
    spit(dir_ / "scenario.json", kScenario);
    // A directory with this name already exists and holds a user file; the run must leave the file
    // alone rather than treat the folder as its own scratch space.
    fs::create_directories(dir_ / "frames.tmp-frames");
    spit(dir_ / "frames.tmp-frames" / "mine.txt", "keep");
    fs::create_directories(dir_ / "kept");
    spit(dir_ / "kept" / "notes.txt", "keep");
    // A stale frame that the second run must overwrite.
    spit(dir_ / "kept" / "frame-0001.png", "old frame");

    ASSERT_EQ(run({"play", "scenario.json", "-o", "a.gif", "--frames", "frames"}).status, 0);
    EXPECT_EQ(slurp(dir_ / "frames.tmp-frames" / "mine.txt"), "keep");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "frames").c_str(), &st), 0);
    // umask() returns the previous mask and the second call restores it, so the lambda only reads
    // it. With a mask of 022, the new directory must be 0755.
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }());
    // Exactly the five frames: no temporary directory or file is left inside.
    EXPECT_EQ(files_in(dir_ / "frames"), (std::set<std::string>{"frame-0000.png", "frame-0001.png", "frame-0002.png",
                                                                "frame-0003.png", "frame-0004.png"}));

    ASSERT_EQ(run({"play", "scenario.json", "-o", "b.gif", "--frames", "kept"}).status, 0);
    EXPECT_EQ(slurp(dir_ / "kept" / "notes.txt"), "keep");
    EXPECT_EQ(slurp(dir_ / "kept" / "frame-0001.png").substr(1, 3), "PNG");
    // Six entries means the five frames plus notes.txt; frame-0001.png was replaced, not added
    // beside.
    EXPECT_EQ(files_in(dir_ / "kept").size(), 6u);

    // A frame name taken by a directory: refused before the run, nothing written.
    fs::create_directories(dir_ / "taken" / "frame-0003.png");
    const std::set<std::string> before = files();
    const Outcome r = run({"play", "scenario.json", "-o", "c.gif", "--frames", "taken"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("taken/frame-0003.png: is a directory"), std::string::npos) << r.err;
    EXPECT_EQ(files(), before);
    // Only the blocking directory remains, so frames 0000 to 0002 were not written before the
    // clash was found.
    EXPECT_EQ(files_in(dir_ / "taken"), std::set<std::string>{"frame-0003.png"});
}

// A report reaches standard output whole or not at all, and a failed write
// is a failure.
TEST_P(Safety, ReportsArePrintedWholeAndAFailedWriteIsExitStatusOne) {
    // Each report command writes to a full device; the write error must become exit status 1, not
    // be lost.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"inspect"}, {"state", "Compass"}, {"state", "Compass", "--json"}, {"panelcfg"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome r = run(args, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
    }
    // The emulated backend reads no bitmaps from a resources directory, so it stops here.
    if (GetParam()) return;  // the bitmaps below are the linked module's
    // The compass strip's bitmap is first needed on the first tick: the
    // report fails before any of it is printed.
    const fs::path res = copy_resources(dir_ / "res");
    fs::remove(res / "1904.bmp");
    const Outcome r = run({"--resources", "res", "state", "Compass"});
    EXPECT_EQ(r.status, 1);
    // Empty stdout shows the report is not printed in part before the missing bitmap is found.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("1904.bmp"), std::string::npos) << r.err;
}

// ---- Inputs ----------------------------------------------------------------

// Only regular files are read: anything else is named with what it is, at
// once, without blocking or reading for ever.
TEST_P(Safety, OnlyRegularFilesAreReadAndNothingBlocks) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    fs::create_directory(dir_ / "adir");
    {
        std::ofstream big(dir_ / "big.json");
        big << "{\"timeline\": []}";
    }
    // Padding the small JSON with zero bytes to 16 MiB plus one byte, that is 16 << 20 = 16777216
    // and then 16777217, puts it one byte over the limit the message names.
    fs::resize_file(dir_ / "big.json", (16u << 20) + 1);
    std::vector<Case> cases = {
        {"scenario: a directory", {"play", "adir", "-o", "x.gif"}, 1, {"adir: is a directory, not a scenario file"}},
        {"scenario: a FIFO", {"play", "fifo", "-o", "x.gif"}, 1, {"fifo: is a FIFO"}},
        {"scenario: /dev/zero", {"play", "/dev/zero", "-o", "x.gif"}, 1, {"/dev/zero: is a character device"}},
        {"scenario: too large", {"play", "big.json", "-o", "x.gif"}, 1, {"big.json", "16777217 bytes", "16 MiB"}},
    };
    // A --module that is not a regular file is an option error, status 2, and is reported before
    // inspect does any work.
    if (GetParam()) {
        for (const char* m : {"adir", "fifo", "/dev/zero"}) {
            SCOPED_TRACE(m);
            expect_outcome(zephel({"--module", m, "inspect"}),
                           {"module", {}, 2, {std::string("--module ") + m + ": is a"}});
        }
    } else {
        // Each copy of the resources has 1900.bmp replaced by something else: a FIFO here, a link
        // to /dev/zero in res2, a directory in res3.
        const fs::path res = copy_resources(dir_ / "res");
        fs::remove(res / "1900.bmp");
        ASSERT_EQ(::mkfifo((res / "1900.bmp").c_str(), 0644), 0);
        const fs::path res2 = copy_resources(dir_ / "res2");
        fs::remove(res2 / "1900.bmp");
        // The expected message calls this a character device, so input paths are judged by what
        // their links lead to.
        fs::create_symlink("/dev/zero", res2 / "1900.bmp");
        const fs::path res3 = copy_resources(dir_ / "res3");
        fs::remove(res3 / "1900.bmp");
        fs::create_directory(res3 / "1900.bmp");
        // A header that declares 16384 x 4096 pixels in a file of a few bytes.
        const fs::path res4 = copy_resources(dir_ / "res4");
        std::string bmp = slurp(res4 / "1900.bmp");
        const int32_t w = 16384, h = 4096;
        // Offsets 18 and 22 are the width and height fields of a BMP info header. The bytes are
        // copied in host order, and the pixel data stays the original size, far smaller than the
        // header now declares.
        bmp.replace(18, 4, reinterpret_cast<const char*>(&w), 4);
        bmp.replace(22, 4, reinterpret_cast<const char*>(&h), 4);
        spit(res4 / "1900.bmp", bmp);
        cases.push_back({"bitmap: a FIFO", {"--resources", "res", "render", "Compass", "-o", "x.png"}, 1,
                         {"res/1900.bmp: is a FIFO"}});
        cases.push_back({"bitmap: /dev/zero", {"--resources", "res2", "render", "Compass", "-o", "x.png"}, 1,
                         {"res2/1900.bmp: is a character device"}});
        cases.push_back({"bitmap: a directory", {"--resources", "res3", "render", "Compass", "-o", "x.png"}, 1,
                         {"res3/1900.bmp: is a directory"}});
        cases.push_back({"bitmap: larger than its file", {"--resources", "res4", "render", "Compass", "-o", "x.png"},
                         1, {"res4/1900.bmp", "pixel rows"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_outcome(run(c.args), c);
        // A refused input must not leave an output behind.
        EXPECT_FALSE(fs::exists(dir_ / "x.gif") || fs::exists(dir_ / "x.png"));
    }
}

// Work has limits, each refused before the work with what it would make.
TEST_P(Safety, WorkOverALimitIsRefusedWithWhatItWouldMake) {
    // 600 s at 50 frames per second gives 600 × 50 = 30000 frames, three times the 10000 limit.
    spit(dir_ / "long.json", R"({"duration": 600, "ticks_per_second": 50, "frames_per_second": 50, "timeline": []})");
    // With no rates given, the expected 5400 frames over 600 s means nine frames per second. At
    // scale 2 the raw frames pass 4.0 GiB.
    spit(dir_ / "wide.json", R"({"duration": 600, "timeline": []})");
    // The expected 60200 x 66200 at scale 200 is 301 x 331 pixels times 200, far over 40 million
    // pixels. Limits reached through an option give 2; those reached through a scenario give 1.
    const Case cases[] = {
        {"gauge picture", {"render", "Compass", "--scale", "200", "-o", "x.png"}, 2,
         {"the picture of \"Compass\" would be 60200 x 66200 pixels", "limit is 40000000 pixels", "--scale"}},
        {"gauge picture under a pixel", {"render", "Compass", "--scale", "0.001", "-o", "x.png"}, 2,
         {"less than one pixel"}},
        {"panel sheet", {"panel", "--scale", "30", "-o", "x.png"}, 2, {"the panel sheet would be", "--scale"}},
        {"animation frames", {"play", "long.json", "-o", "x.gif"}, 1,
         {"long.json: the run would draw 30000 frames", "limit is 10000 frames"}},
        {"animation bytes", {"play", "wide.json", "--scale", "2", "-o", "x.gif"}, 1,
         {"5400 frames of", "GiB before compression", "limit is 4.0 GiB"}},
        {"animation bytes with the frames kept", {"play", "wide.json", "-o", "x.gif", "--frames", "f"}, 1,
         {"with the PNG frames"}},
    };
    // Refusal comes before any output or --frames directory is made, so the file set never
    // changes.
    const std::set<std::string> before = files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_outcome(run(c.args), c);
        EXPECT_EQ(files(), before);
    }
}

// ---- Numbers -----------------------------------------------------------------

TEST_P(Safety, ScaleAndTicksMustBeNumbersOfTheirKind) {
    // --scale must be a finite, positive decimal that does not overflow; hex, words and the empty
    // string are refused as well.
    for (const char* scale : {"nan", "inf", "-inf", "0", "-2", "1e400", "two", "0x2", ""}) {
        SCOPED_TRACE(scale);
        const Outcome r = run({"render", "Compass", "--scale", scale, "-o", "x.png"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--scale"), std::string::npos) << r.err;
    }
    // --ticks must be a plain decimal integer. Both 0 and 100001 are refused, as is trailing text
    // such as "010a".
    for (const char* ticks : {"1.5", "0x10", "1e3", "0", "-1", "100001", "010a", "nan"}) {
        SCOPED_TRACE(ticks);
        const Outcome r = run({"state", "Compass", "--ticks", ticks});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--ticks"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

// nan and the infinities, spelt as strtod reads them, reach the module's
// callbacks as they are; the state shows what the module made of them, as
// "nan"/"inf"/"-inf" in JSON.
TEST_P(Safety, NanAndInfinityAreTokenValues) {
    // These spellings are accepted whatever their case and sign. In the assertions below, height
    // is token 614, airspeed 61, heading 84, bank 80, pitch 78 and slip 69.
    const Outcome r = run({"state", "Radio_Altimeter", "--set", "height=nan", "--set", "airspeed=-INF", "--set",
                           "heading=Infinity", "--set", "bank=+Inf", "--set", "pitch=NaN", "--set", "slip=-infinity",
                           "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["tokens"]["614"], "nan");
    EXPECT_EQ(j["tokens"]["61"], "-inf");
    EXPECT_EQ(j["tokens"]["84"], "inf");
    EXPECT_EQ(j["tokens"]["80"], "inf");
    EXPECT_EQ(j["tokens"]["78"], "nan");
    EXPECT_EQ(j["tokens"]["69"], "-inf");
    // These are refused even though strtod would read some of them, in whole or in part: the
    // n-char form, hex, overflow, spaces and a doubled sign.
    for (const char* v : {"nan(1)", "0x10", "1e999", "infinit", " 1", "1 ", "in f", "--inf"}) {
        SCOPED_TRACE(v);
        const Outcome bad = run({"state", "Radio_Altimeter", "--set", std::string("height=") + v});
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find("is not a number"), std::string::npos) << bad.err;
    }
    // No table entry holds NaN: the needle stays where a first update leaves it.
    EXPECT_EQ(j["elements"][1]["axes"][0]["token_value"], "nan");
    EXPECT_TRUE(j["elements"][1]["angle"].is_number());

    // In a scenario, the non-finite values are JSON strings, both at the start and in the
    // timeline, and the run succeeds.
    spit(dir_ / "inf.json", R"({"duration": 0.5, "gauges": ["Airspeed_Indicator"], "start": {"airspeed": "inf"},
        "timeline": [{"at": 0.2, "set": {"airspeed": "nan", "height": "-inf"}}]})");
    const Outcome play = run({"play", "inf.json", "-o", "inf.gif"});
    EXPECT_EQ(play.status, 0) << play.err;
    spit(dir_ / "spelt.json", R"({"duration": 0.2, "gauges": ["Airspeed_Indicator"], "start": {"airspeed": "-Infinity"},
        "timeline": [{"at": 0, "set": {"airspeed": "NaN"}}]})");
    const Outcome spelt = run({"play", "spelt.json", "-o", "spelt.gif"});
    EXPECT_EQ(spelt.status, 0) << spelt.err;
    // "nan(1)" in a scenario is an error in the file, so the status is 1. The message gives the
    // JSON path of the bad value.
    spit(dir_ / "payload.json", R"json({"timeline": [{"at": 0, "set": {"airspeed": "nan(1)"}}]})json");
    const Outcome payload = run({"play", "payload.json", "-o", "payload.gif"});
    EXPECT_EQ(payload.status, 1);
    EXPECT_NE(payload.err.find("timeline[0].set.airspeed: expected a number, or \"nan\""), std::string::npos)
        << payload.err;
    // Non-finite inputs over two ticks of the whole panel must still give a picture.
    for (const char* v : {"nan", "inf", "-inf", "+inf"}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(run({"panel", "--set", std::string("bank=") + v, "--set", std::string("flaps=") + v, "--ticks", "2",
                       "-o", "p.png"}).status, 0);
    }
}

// ---- Small things ----------------------------------------------------------------

TEST_P(Safety, SmallThingsSayWhatTheyMean) {
    const Outcome unknown = run({"rendr", "Compass"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown subcommand \"rendr\""), std::string::npos) << unknown.err;

    // Both backend options at once are a usage error; zephel() is called directly because run()
    // would add a third.
    const Outcome both = zephel({"--module", ZEPHEL_GAU_PATH, "--resources", ZEPHEL_RESOURCES, "inspect"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--resources"), std::string::npos) << both.err;

    const Outcome help = run({"render", "--help"});
    EXPECT_NE(help.out.find("--set TOKEN=VALUE "), std::string::npos) << help.out;
    // The help text spells out its argument forms, with no ellipsis standing in for them.
    EXPECT_EQ(help.out.find("..."), std::string::npos) << help.out;

    // Each key event names its gauge: the knob's from the compass, the slat
    // automatic's (sent on every update) from its own gauge.
    const Outcome state = run({"state", "Compass", "--click", "30,290", "--json"});
    ASSERT_EQ(state.status, 0) << state.err;
    std::set<std::pair<std::string, std::string>> senders;
    const auto state_json = nlohmann::json::parse(state.out);
    for (const auto& e : state_json["key_events"])
        senders.insert({e["event"].get<std::string>(), e["gauge"].get<std::string>()});
    EXPECT_EQ(senders, (std::set<std::pair<std::string, std::string>>{{"0x10158", "Compass"},
                                                                       {"0x10210", "AutoSlat_Control"}}));
    const Outcome text = run({"state", "Compass", "--click", "30,290"});
    EXPECT_NE(text.out.find("set course -1 degree, parameter 0, from Compass"), std::string::npos) << text.out;

    // Unused keys and tokens only warn, with status 0. Failure key 12 draws no warning, so some
    // gauge in this run has it.
    const Outcome unused = run({"state", "Compass", "--fail", "99", "--set", "500=1", "--fail", "12"});
    EXPECT_EQ(unused.status, 0);
    EXPECT_NE(unused.err.find("warning: no gauge has failure key 99"), std::string::npos) << unused.err;
    EXPECT_NE(unused.err.find("warning: no gauge reads token 500"), std::string::npos) << unused.err;
    EXPECT_EQ(unused.err.find("failure key 12"), std::string::npos) << unused.err;
    // A scenario's fail list is checked the same way.
    spit(dir_ / "unused.json", R"({"duration": 0.2, "timeline": [{"at": 0, "fail": [42]}]})");
    EXPECT_NE(run({"play", "unused.json", "-o", "u.gif"}).err.find("no gauge has failure key 42"), std::string::npos);
}

// A gauge failed from its first tick shows its first update, frozen there.
TEST_P(Safety, AGaugeFailedFromTheStartFreezesOnItsFirstUpdate) {
    // A gauge, one input assignment for it and the failure key that stops it.
    struct Frozen {
        std::string gauge, set;
        int key;
    };
    for (const Frozen& f : {Frozen{"Airspeed_Indicator", "airspeed=200", 6}, Frozen{"Radio_Altimeter", "height=300", 20},
                            Frozen{"Heading Indicator", "heading=90", 6}}) {
        SCOPED_TRACE(f.gauge);
        const Outcome working = run({"state", f.gauge, "--set", f.set, "--json"});
        // The failed run takes five ticks; every needle must still sit where the working run
        // leaves it.
        const Outcome failed = run({"state", f.gauge, "--set", f.set, "--fail", std::to_string(f.key), "--ticks", "5",
                                    "--json"});
        ASSERT_EQ(failed.status, 0) << failed.err;
        const auto w = nlohmann::json::parse(working.out)["elements"], x = nlohmann::json::parse(failed.out)["elements"];
        bool some_needle = false;
        for (size_t i = 0; i < w.size(); ++i) {
            if (!w[i].contains("angle")) continue;
            some_needle = true;
            EXPECT_EQ(x[i]["angle"], w[i]["angle"]) << "element " << i;
            // A zero angle could equal a needle that never moved, so the working angle must differ
            // from zero for the match to mean anything.
            EXPECT_NE(w[i]["angle"], 0.0);
            EXPECT_TRUE(x[i]["frozen"].get<bool>());
        }
        // Ensures the comparison covered at least one needle rather than passing on a gauge with
        // none.
        EXPECT_TRUE(some_needle);
    }
}

// false is named "linked" and true "emulated", matching the bool that backend_args() receives
// through GetParam().
INSTANTIATE_TEST_SUITE_P(Backends, Safety, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "emulated" : "linked"; });

}  // namespace
