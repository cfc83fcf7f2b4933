// An aircraft's panel.cfg in, the whole panel out: the reader over the
// shapes real panel.cfg files take, the screen layout rules, `zephel panel
// --cfg` pictures against reference pictures, and the sample folder that
// `zephel panelcfg --out` writes read back.
//
// Rewrite the reference pictures after a deliberate change, and look at
// them before committing:
//   cmake --build --preset native --target golden
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/native_backend.h"
#include "tests/golden.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/panelcfg/bitmaps.h"
#include "tools/zephel/panelcfg/reader.h"
#include "tools/zephel/panelcfg/screen.h"
#include "tools/zephel/panelcfg/sample_panel.h"

namespace fs = std::filesystem;
using namespace zephel;
using namespace zephel::cli;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, because
// the stream iterator range is then empty. zephel() uses it to read back captured output, and the
// -o tests use it to compare a file before and after a run.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates any missing parent folders first, so a case can name a nested path such as
// Aircraft/Copy/panel/panel.cfg in one call. An existing file is truncated and overwritten. The
// temporary stream is closed, and so flushed, at the end of the statement.
void spit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A small 8-bit bitmap, `w` x `h`, for panel folders made in a test.
std::string bitmap(int w, int h) {
    // Every pixel is palette index 1, so the picture is one flat colour. The encoded bytes come
    // back as a string so spit() can write them like any other contents.
    zephel::Bitmap p;
    p.width = w;
    p.height = h;
    p.palette[1] = 0x404850;
    // The cast comes before the multiply so the product is taken in size_t, not int.
    p.pixels.assign(static_cast<size_t>(w) * h, 1);
    const std::vector<uint8_t> bytes = zephel::encode_bitmap(p);
    return {bytes.begin(), bytes.end()};
}

// Wraps s in single quotes for the POSIX shell that std::system runs. Each embedded quote becomes
// '\'' (close, escaped quote, reopen), so one argument reaches the tool as one word even with
// spaces or quotes. Example: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// status stays -1 when the command did not end by a normal exit; see zephel().
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the built tool through the shell with every argument quoted, redirecting stdout and stderr
// into two files in dir and reading them back once the run ends. Both files sit in dir, so each
// call overwrites the output captured by the previous call in the same folder.
Outcome zephel(const fs::path& dir, const std::vector<std::string>& args) {
    std::string cmd = quoted(ZEPHEL_EXE);
    for (const std::string& a : args) cmd += " " + quoted(a);
    cmd += " >" + quoted((dir / "stdout.txt").string()) + " 2>" + quoted((dir / "stderr.txt").string());
    const int raw = std::system(cmd.c_str());
    // WIFEXITED/WEXITSTATUS decode the wait status that std::system returns. A run ended by a
    // signal reports -1, which no case expects, instead of a status that could pass as 0, 1 or 2.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "stdout.txt"), slurp(dir / "stderr.txt")};
}

// Gives each test a fresh empty folder and removes it, with everything inside, when it goes out of
// scope.
class TempDir {
public:
    TempDir() {
        // The name joins the running test's name and the process id, so two tests, or two
        // concurrent runs of this binary, never share a folder. A TempDir can only be built while
        // a test runs, because current_test_info() is null outside one.
        path_ = fs::temp_directory_path() /
                ("zephel-panelcfg-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "-" + std::to_string(::getpid()));
        // Clears leftovers from an earlier run that stopped before its destructor ran, so the test
        // starts from an empty folder.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The module's gauges, learnt from it as the workbench learns them.
class WithModule : public ::testing::Test {
protected:
    // Each suite that derives from WithModule (PanelReader, ScreenLayout, SampleFolder) creates
    // one backend and host before its first test and shares them across its tests. Any state the
    // host keeps, such as what tick() advances, carries from one test to the next.
    static void SetUpTestSuite() {
        backend_ = new NativeBackend();
        host_ = new Host(*backend_);
    }
    // host_ is deleted before backend_ because the Host was built from a reference to the backend
    // and must not outlive it.
    static void TearDownTestSuite() {
        delete host_;
        delete backend_;
    }
    static Host& host() { return *host_; }
    // Asks the host again on every call for the gauges of the module named Rt_Zephel.
    // read_panel_cfg uses this to class each gauge entry as Ours, Unknown or Foreign and to
    // suggest the nearest name.
    static ModuleGauges module() { return module_gauges(*host_, "Rt_Zephel"); }

private:
    // static inline lets these pointers be defined in the class body; they stay null outside a
    // suite's run.
    static inline NativeBackend* backend_ = nullptr;
    static inline Host* host_ = nullptr;
};

// ---- the reader -----------------------------------------------------------

struct ExpectedGauge {
    // The label as CfgGauge::label() gives it. In the cases, a '.' separator becomes '!' and a
    // .gau ending is dropped, e.g. rt_zephel.gau!Flap_Lever reads back as rt_zephel!Flap_Lever.
    std::string label;
    GaugeOwner owner;
    // Empty for Unknown and Foreign owners. For a bare module name, or one with nothing after the
    // separator, the cases expect AutoSlat_Control, which the warning text calls the module's
    // first gauge.
    std::string gauge;  // the module's gauge, for ThisModule
    int x, y;
    // Compared against width.value_or(0) and height.value_or(0), so 0 stands for an absent
    // optional.
    int width = 0, height = 0;  // 0: not given
};

struct ExpectedWindow {
    std::string title;
    // Checked against file.picture || file_1024.picture, so either background key decoding is
    // enough for true.
    bool background = false;  // a bitmap was found and read
    std::vector<ExpectedGauge> gauges;
};

struct ReaderCase {
    const char* what;
    // Any entry whose contents are exactly "<bmp>" is written as a 64 x 32 bitmap by the loop
    // below. Every other entry is written byte for byte.
    std::map<std::string, std::string> files;  // path in the test folder -> contents; "<bmp>" makes a bitmap
    // Relative to the case's folder. It may name the panel folder or the panel.cfg file itself,
    // and both forms appear among the cases.
    std::string read;                          // what is given to the reader
    std::vector<ExpectedWindow> windows;
    std::vector<std::pair<int, std::string>> warnings;  // line and a piece of the message, one per problem
};

// Short names keep each expected gauge row of the table on one line.
constexpr GaugeOwner Ours = GaugeOwner::ThisModule, Unknown = GaugeOwner::Unknown, Foreign = GaugeOwner::Foreign;

using PanelReader = WithModule;

// Each case gets its own TempDir, so no file from one case is visible to the next. Warnings are
// checked before windows.
TEST_F(PanelReader, ReadsTheShapesRealPanelFilesTakeWithOneWarningPerProblemOnItsLine) {
    const ReaderCase cases[] = {
        {"comments, spaces and a CRLF file",
         {{"panel/panel.cfg",
           "// Panel by a designer of the time\r\n"
           "[Window00]   // the main panel\r\n"
           "size_mm=640,480\r\n"
           "gauge00=Rt_Zephel!Compass,  10,20   // top left\r\n"
           "  gauge01 = Rt_Zephel!Heading Indicator , 100 , 20 , 70 , 68\r\n"
           "; an INI comment\r\n"
           "//gauge02=Rt_Zephel!Flap_Lever, 1,1\r\n"}},
         "panel",
         {{"", false,
           {{"Rt_Zephel!Compass", Ours, "Compass", 10, 20},
            {"Rt_Zephel!Heading Indicator", Ours, "Heading Indicator", 100, 20, 70, 68}}}},
         {}},
        {"missing width and height",
         {{"panel/panel.cfg",
           "[Window00]\ngauge00=Rt_Zephel!Airspeed_Indicator, 5, 6\ngauge01=Rt_Zephel!Compass, 5, 96, 140\n"}},
         "panel/panel.cfg",
         {{"", false,
           {{"Rt_Zephel!Airspeed_Indicator", Ours, "Airspeed_Indicator", 5, 6},
            {"Rt_Zephel!Compass", Ours, "Compass", 5, 96, 140}}}},
         {}},
        {"upper- and lower-case sections, keys and file names",
         {{"panel/PANEL.CFG",
           "[WINDOW TITLES]\nWINDOW00=Main Panel\n\n[window00]\nFILE=Main.BMP\nSize_MM=320,200\nVISIBLE=1\n"
           "GAUGE00=Rt_Zephel!Flap_Lever, 1, 2\n"},
          {"panel/main.bmp", "<bmp>"}},
         "panel",
         {{"Main Panel", true, {{"Rt_Zephel!Flap_Lever", Ours, "Flap_Lever", 1, 2}}}},
         {}},
        {"an alias to another aircraft's panel folder",
         {{"Aircraft/Copy/panel/panel.cfg", "[fltsim]\nalias=Original\\Panel\n"},
          {"Aircraft/Original/panel/panel.cfg", "[Window00]\nfile=bg.bmp\ngauge00=Rt_Zephel!Compass, 3, 4\n"},
          {"Aircraft/Original/panel/bg.bmp", "<bmp>"}},
         "Aircraft/Copy/panel",
         {{"", true, {{"Rt_Zephel!Compass", Ours, "Compass", 3, 4}}}},
         {}},
        {"an alias to nowhere",
         {{"Aircraft/Copy/panel/panel.cfg", "[fltsim]\n\nalias=Missing\\panel\n"}},
         "Aircraft/Copy/panel",
         {},
         {{3, "alias 'Missing\\panel' leads to no panel.cfg"}}},
        {"FS98 spelling, a .gau ending and a bare module name",
         {{"panel/panel.cfg",
           "[Window00]\ngauge00=Rt_Zephel.Compass, 1, 2\ngauge01=rt_zephel.gau!Flap_Lever, 3, 4\n"
           "gauge02=Rt_Zephel, 5, 6\n"}},
         "panel",
         {{"", false,
           {{"Rt_Zephel!Compass", Ours, "Compass", 1, 2},
            {"rt_zephel!Flap_Lever", Ours, "Flap_Lever", 3, 4},
            {"Rt_Zephel", Ours, "AutoSlat_Control", 5, 6}}}},
         {}},
        {"a separator with no gauge name after it",
         {{"panel/panel.cfg", "[Window00]\ngauge00=Rt_Zephel!, 1, 2\ngauge01=Rt_Zephel., 3, 4\n"}},
         "panel",
         {{"", false,
           {{"Rt_Zephel", Ours, "AutoSlat_Control", 1, 2}, {"Rt_Zephel", Ours, "AutoSlat_Control", 3, 4}}}},
         {{2, "gauge00 names no gauge after the module; the first gauge, AutoSlat_Control, is placed"},
          {3, "gauge01 names no gauge after the module"}}},
        {"numbers written as the simulator never asks for them",
         {{"panel/panel.cfg",
           "[Window Titles]\nWindow0=Stray\nWindow00=Main\n\n[Window0]\ngauge00=Rt_Zephel!Flap_Lever, 9, 9\n\n"
           "[Window00]\ngauge0=Rt_Zephel!Flap_Lever, 9, 9\ngauge00=Rt_Zephel!Compass, 1, 2\ngauge001=Rt_Zephel!Compass, 3, 3\n"}},
         "panel",
         {{"Main", false, {{"Rt_Zephel!Compass", Ours, "Compass", 1, 2}}}},
         {{2, "Window0= is not read: the simulator asks for window titles by two-digit numbers; write Window00="},
          {5, "[Window0] is not read: the simulator asks for windows by two-digit numbers; write [Window00]"},
          {9, "gauge0 is not read: the simulator asks for gauges by two-digit numbers; write gauge00"},
          {11, "gauge001 is not read"}}},
        {"a space in a window's or a title's number",
         {{"panel/panel.cfg", "[Window Titles]\nWindow 00=Main\n[Window00]\n[Window 01]\ngauge 00=Rt_Zephel!Compass, 1, 1\n"}},
         "panel",
         {{"", false, {}}},
         {{2, "Window 00= is not read: the simulator asks for window titles by two-digit numbers right after the "
              "word, no space; write Window00="},
          {4, "[Window 01] is not read: the simulator asks for windows by two-digit numbers right after the word, "
              "no space; write [Window01]"}}},
        {"Windows-1252 titles, file names and gauge names, found on disk in UTF-8 or Windows-1252",
         {{"panel/panel.cfg",
           "[Window Titles]\nWindow00=K\xFChler \x80\nWindow01=\xD6l\n"
           "[Window00]\nfile=k\xFChler.bmp\ngauge00=Fremd!Uhr \x93" "A\x94, 1, 2\n"
           "[Window01]\nfile=\xD6L.BMP\nfile_1024=Gr\xFCn.bmp\n"},
          {"panel/K\xC3\xBChler.bmp", "<bmp>"},  // UTF-8, as Linux holds names
          {"panel/\xD6l.bmp", "<bmp>"}},           // the bytes of a Windows archive
         "panel",
         {{"K\xC3\xBChler \xE2\x82\xAC", true, {{"Fremd!Uhr \xE2\x80\x9C" "A\xE2\x80\x9D", Foreign, "", 1, 2}}},
          {"\xC3\x96l", true, {}}},
         {{9, "background bitmap 'Gr\xC3\xBCn.bmp' is not in the panel folder"}}},
        {"a UTF-8 file marked as such",
         {{"panel/panel.cfg", "\xEF\xBB\xBF[Window Titles]\nWindow00=K\xC3\xBChler\n[Window00]\n"}},
         "panel",
         {{"K\xC3\xBChler", false, {}}},
         {}},
        {"gaps in window numbers",
         {{"panel/panel.cfg", "[Window00]\n[Window01]\nident=GPS\n\n[Window03]\ngauge00=Rt_Zephel!Compass, 1, 1\n"}},
         "panel",
         {{"", false, {}}, {"", false, {}}},
         {{5, "[Window03] is not read: window numbers stop at the first missing one, [Window02]"}}},
        {"a missing background and one that is not a bitmap",
         {{"panel/panel.cfg", "[Window00]\nfile=gone.bmp\nfile_1024=notes.bmp\n"}, {"panel/notes.bmp", "not a picture"}},
         "panel",
         {{"", false, {}}},
         {{2, "background bitmap 'gone.bmp' is not in the panel folder"}, {3, "'notes.bmp' is not a bitmap"}}},
        {"unknown gauges of the module, with the nearest name",
         {{"panel/panel.cfg",
           "[Window00]\ngauge00=Rt_Zephel!Heading_Indicator, 1, 2\ngauge01=Rt_Zephel!airspeed_indicator, 3, 4\n"}},
         "panel",
         {{"", false,
           {{"Rt_Zephel!Heading_Indicator", Unknown, "", 1, 2}, {"Rt_Zephel!airspeed_indicator", Unknown, "", 3, 4}}}},
         {{2, "\"Heading_Indicator\" is not a gauge of Rt_Zephel; did you mean \"Heading Indicator\"?"},
          {3, "did you mean \"Airspeed_Indicator\"?"}}},
        {"malformed numbers",
         {{"panel/panel.cfg",
           "[Window00]\nsize_mm=640;480\nposition=9\nbackground_color=10,20\nwindow_size=1.0,0.0\nvisible=yes\n"
           "gauge00=Rt_Zephel!Compass, 1O, 20\ngauge01=Rt_Zephel!Flap_Lever, 5, 5, 6x0\n"
           "gauge02=Rt_Zephel!Compass\n"}},
         "panel",
         {{"", false, {{"Rt_Zephel!Flap_Lever", Ours, "Flap_Lever", 5, 5}}}},
         {{2, "size_mm=640;480: expected a width"},
          {3, "position=9: expected a screen place from 0"},
          {4, "background_color=10,20: expected red, green and blue"},
          {5, "window_size=1.0,0.0: expected two fractions"},
          {6, "visible=yes: expected 0"},
          {7, "'1O' is not a whole number (the x position of Rt_Zephel!Compass); the gauge is not placed"},
          {8, "'6x0' is not a whole number above 0 (the width of Rt_Zephel!Flap_Lever)"},
          {9, "gauge02 gives no position"}}},
        {"gauge numbers repeated and with a gap",
         {{"panel/panel.cfg",
           "[Window00]\ngauge00=Rt_Zephel!Compass, 1, 1\ngauge01=Rt_Zephel!Flap_Lever, 2, 2\n"
           "gauge01=Rt_Zephel!UnderCarriage_Lever, 3, 3\ngauge03=Rt_Zephel!Radio_Altimeter, 4, 4\n"
           "file=a.bmp\nFile=b.bmp\n"},
          {"panel/a.bmp", "<bmp>"}},
         "panel",
         {{"", true,
           {{"Rt_Zephel!Compass", Ours, "Compass", 1, 1}, {"Rt_Zephel!Flap_Lever", Ours, "Flap_Lever", 2, 2}}}},
         {{4, "gauge01 is given twice (first at line 3)"},
          {5, "gauge03 is not read: gauge numbers stop at the first missing one, gauge02"},
          {7, "File is given twice in [Window00] (first at line 6)"}}},
        {"other modules' gauges, unknown sections and keys, stray lines",
         {{"panel/panel.cfg",
           "stray=1\n[Views]\nVIEW_FORWARD_DIR=10.0, 0.0, 0.0\n[Window00]\nzoom_factor=1.2\nnomenu=1\n"
           "gauge00=Cessna!Airspeed, 1, 2\ngauge01=fuel.gau!Left Tank, 3, 4, 50, 50\nnot a key line\n"
           "[Vcockpit01]\ntexture=$panel\n"}},
         "panel",
         {{"", false,
           {{"Cessna!Airspeed", Foreign, "", 1, 2}, {"fuel!Left Tank", Foreign, "", 3, 4, 50, 50}}}},
         {{1, "'stray=1' stands before any [section]"}, {9, "'not a key line' is not KEY=VALUE"}}},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [name, contents] : c.files)
            spit(dir.path() / name, contents == "<bmp>" ? bitmap(64, 32) : contents);
        const PanelCfg cfg = read_panel_cfg(dir.path() / c.read, module());

        // The count is asserted before indexing, so the per-warning loop never reads past either
        // vector. On a mismatch every actual warning text is printed, to show what the reader
        // really said.
        ASSERT_EQ(cfg.warnings.size(), c.warnings.size()) << [&] {
            std::string all;
            for (const CfgWarning& w : cfg.warnings) all += w.text() + "\n";
            return all;
        }();
        for (size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_EQ(cfg.warnings[i].line, c.warnings[i].first) << cfg.warnings[i].text();
            // The expected text is matched as a substring of the message, so a case only needs the
            // distinctive piece.
            EXPECT_NE(cfg.warnings[i].message.find(c.warnings[i].second), std::string::npos)
                << "expected '" << c.warnings[i].second << "' in\n" << cfg.warnings[i].text();
            // rfind(prefix, 0) == 0 is a starts-with test: each full warning text must begin with
            // the path held in cfg.file followed by a colon.
            EXPECT_EQ(cfg.warnings[i].text().rfind(cfg.file.string() + ":", 0), 0u) << cfg.warnings[i].text();
        }
        ASSERT_EQ(cfg.windows.size(), c.windows.size());
        for (size_t w = 0; w < c.windows.size(); ++w) {
            const CfgWindow& got = cfg.windows[w];
            const ExpectedWindow& want = c.windows[w];
            // Window numbers run from 0 with no gap, because reading stops at the first missing
            // number. The index into the vector is therefore the window's number.
            EXPECT_EQ(got.number, static_cast<int>(w));
            EXPECT_EQ(got.title, want.title);
            EXPECT_EQ((got.file.picture || got.file_1024.picture), want.background);
            ASSERT_EQ(got.gauges.size(), want.gauges.size()) << "window " << w;
            for (size_t g = 0; g < want.gauges.size(); ++g) {
                const CfgGauge& gg = got.gauges[g];
                const ExpectedGauge& wg = want.gauges[g];
                SCOPED_TRACE(wg.label);
                EXPECT_EQ(gg.label(), wg.label);
                EXPECT_EQ(gg.owner, wg.owner);
                EXPECT_EQ(gg.gauge, wg.gauge);
                EXPECT_EQ(gg.x, wg.x);
                EXPECT_EQ(gg.y, wg.y);
                // An absent width or height reads as 0, matching ExpectedGauge's default.
                EXPECT_EQ(gg.width.value_or(0), wg.width);
                EXPECT_EQ(gg.height.value_or(0), wg.height);
            }
        }
    }
}

// Twelve windows naming one bitmap (in either case) share one decoded
// picture, and reading the panel again decodes nothing until the file changes.
TEST_F(PanelReader, ABitmapNamedByManyWindowsIsDecodedOncePerChangeOfTheFile) {
    TempDir dir;
    spit(dir.path() / "bg.bmp", bitmap(64, 48));
    std::string text;
    // Even windows name BG.BMP and also give file_1024=bg.bmp, while odd windows name bg.bmp. That
    // makes 18 references, in two spellings and under two keys, all to one file. %02d gives the
    // two-digit numbers the reader requires.
    for (int n = 0; n < 12; ++n) {
        char section[32];
        std::snprintf(section, sizeof section, "[Window%02d]\n", n);
        text += std::string(section) + (n % 2 ? "file=bg.bmp\n" : "file=BG.BMP\nfile_1024=bg.bmp\n");
    }
    spit(dir.path() / "panel.cfg", text);
    // The decode counter is read as a difference from before, so decodes made by earlier tests in
    // the process do not count.
    const uint64_t before = panel_bitmap_decodes();
    const PanelCfg first = read_panel_cfg(dir.path(), module());
    // Exactly one decode for all 18 references, and every window holds the same picture object,
    // compared by pointer below.
    EXPECT_EQ(panel_bitmap_decodes() - before, 1u);
    ASSERT_EQ(first.windows.size(), 12u);
    for (const CfgWindow& w : first.windows) EXPECT_EQ(w.file.picture, first.windows[0].file.picture) << w.number;
    const PanelView view = lay_out_screen(first, host(), {1024, 768});
    // The laid-out views of the first and last window share one background too, not just the
    // parsed windows.
    EXPECT_EQ(view.windows[11].background, view.windows[0].background) << "keyed once too";

    // A second read of an unchanged folder decodes nothing and hands back the very picture object
    // from the first read.
    const PanelCfg again = read_panel_cfg(dir.path(), module());
    EXPECT_EQ(panel_bitmap_decodes() - before, 1u);
    EXPECT_EQ(again.windows[3].file.picture, first.windows[3].file.picture);

    // Rewriting bg.bmp with a 32 x 24 picture makes the next read decode again. The count becomes
    // 2, and width 32 proves the new file was used.
    spit(dir.path() / "bg.bmp", bitmap(32, 24));
    const PanelCfg changed = read_panel_cfg(dir.path(), module());
    EXPECT_EQ(panel_bitmap_decodes() - before, 2u);
    EXPECT_EQ(changed.windows[5].file.picture->width, 32);
}

TEST_F(PanelReader, AnAliasLoopIsOneWarningNotAHang) {
    TempDir dir;
    spit(dir.path() / "Aircraft/A/panel/panel.cfg", "[fltsim]\nalias=B\\panel\n");
    spit(dir.path() / "Aircraft/B/panel/panel.cfg", "// back again\n[fltsim]\nalias=A\\panel\n");
    const PanelCfg cfg = read_panel_cfg(dir.path() / "Aircraft/A/panel", module());
    ASSERT_EQ(cfg.warnings.size(), 1u);
    EXPECT_EQ(cfg.warnings[0].line, 3);
    EXPECT_NE(cfg.warnings[0].message.find("leads back to a panel.cfg already read"), std::string::npos);
    // A loop yields no windows at all, only the one warning.
    EXPECT_TRUE(cfg.windows.empty());
}

// Files that are not what a panel.cfg or a background must be are named at
// once: never waited on (a FIFO), read for ever (/dev/zero) or read whole
// into memory however large they say they are.
TEST_F(PanelReader, InputsThatAreNotRegularFilesOrTooLargeAreNamedAtOnce) {
    TempDir dir;
    const fs::path p = dir.path();
    const auto folder_with_background = [&](const std::string& name) {
        spit(p / name / "panel.cfg", "[Window00]\nfile=bg.bmp\ngauge00=Rt_Zephel!Compass, 0, 0\n");
        return p / name;
    };
    // mkfifo returns 0 on success. A reader that opened the FIFO and read from it would block with
    // no writer.
    ASSERT_EQ(::mkfifo((p / "fifo.cfg").c_str(), 0600), 0);
    spit(p / "big/panel.cfg", "");
    // 5 << 20 is 5242880 bytes, the number expected in the message and above the 4 MiB limit.
    // resize_file pads the file with zero bytes.
    fs::resize_file(p / "big/panel.cfg", 5 << 20);
    ASSERT_EQ(::mkfifo((folder_with_background("bg_fifo") / "bg.bmp").c_str(), 0600), 0);
    // Through this symlink, bg.bmp resolves to a character device.
    fs::create_symlink("/dev/zero", folder_with_background("bg_zero") / "bg.bmp");
    fs::create_directories(folder_with_background("bg_dir") / "bg.bmp");
    spit(folder_with_background("bg_big") / "bg.bmp", "BM");
    // A file that starts with "BM", sized to 66 << 20 bytes, which is above the 65 MiB limit for a
    // background.
    fs::resize_file(p / "bg_big/bg.bmp", 66 << 20);

    const struct {
        fs::path read;
        std::string said;  // in the failure, or the background's warning
    } cases[] = {
        {p / "fifo.cfg", "is a FIFO (named pipe), not a panel.cfg"},
        {"/dev/zero", "is a character device, not a panel.cfg"},
        {p / "big", "is 5242880 bytes, more than the limit of 4 MiB"},
        {p / "bg_fifo", "is a FIFO (named pipe), not a bitmap"},
        {p / "bg_zero", "is a character device, not a bitmap"},
        {p / "bg_dir", "is a directory, not a bitmap"},
        {p / "bg_big", "more than the limit of 65 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read.string());
        std::string said;
        try {
            const PanelCfg cfg = read_panel_cfg(c.read, module());
            ASSERT_EQ(cfg.warnings.size(), 1u);
            EXPECT_EQ(cfg.warnings[0].line, 2);
            ASSERT_EQ(cfg.windows.size(), 1u);
            EXPECT_FALSE(cfg.windows[0].file.picture);
            said = cfg.warnings[0].message;
        } catch (const Failure& f) {
            said = f.what();
        }
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

// ---- the screen layout ------------------------------------------------------

using ScreenLayout = WithModule;

TEST_F(ScreenLayout, WindowsAndGaugesFollowTheSimulatorsSizeAndPlaceRules) {
    TempDir dir;
    spit(dir.path() / "bg640.bmp", bitmap(320, 240));
    spit(dir.path() / "bg1024.bmp", bitmap(512, 128));
    spit(dir.path() / "panel.cfg",
         // A bitmap drawn for a 640-wide screen, bottom centre; its pixels are the units.
         "[Window00]\nfile=bg640.bmp\nposition=7\n"
         "gauge00=Rt_Zephel!Airspeed_Indicator, 10, 10\n"  // default size, own shape
         "gauge01=Rt_Zephel!Compass, 100, 10, 70\n"          // width given, height by its shape
         "gauge02=Other!Clock, 200, 10\n"                    // size unknown: a stand-in
         // Fractions of the screen, one-value size_mm: the height follows the window's shape.
         "[Window01]\nsize_mm=100\nwindow_size=0.5,0.25\nwindow_pos=0.25,0.625\n"
         "gauge00=Rt_Zephel!Flap_Lever, 50, 0, 20, 30\n"
         // Only a 1024 bitmap, no place given: top left at the bitmap's size on a 1024 screen.
         "[Window02]\nfile_1024=bg1024.bmp\nwindow_size_ratio=0.5\n");
    const PanelCfg cfg = read_panel_cfg(dir.path(), module());
    ASSERT_TRUE(cfg.warnings.empty()) << cfg.warnings[0].text();
    // All positions below are traced on a 1280 x 960 screen.
    const PanelView view = lay_out_screen(cfg, host(), {1280, 960});
    ASSERT_EQ(view.windows.size(), 3u);

    const auto rect = [](const ScreenRect& r) {
        return std::vector<int>{r.x, r.y, r.width, r.height};
    };
    // 320 x 240 at 640 -> 640 x 480 at 1280, bottom centre: two screen pixels a unit.
    EXPECT_EQ(rect(view.windows[0].rect), (std::vector<int>{320, 480, 640, 480}));
    // x = 320 + 10 × 2 = 340 and y = 480 + 10 × 2 = 500; 80 units at two pixels a unit gives 160
    // by 160.
    EXPECT_EQ(rect(view.windows[0].gauges[0].rect), (std::vector<int>{340, 500, 160, 160}));  // 80 mm, 299 x 299
    // x = 320 + 100 × 2 = 520. Width 70 units gives 140 px. The height follows the 301 x 331
    // shape: 70 × 331 / 301 ≈ 76.98, rounded to 77 units, gives 154 px.
    EXPECT_EQ(rect(view.windows[0].gauges[1].rect), (std::vector<int>{520, 500, 140, 154}));  // 70 x 77 (301 x 331)
    // x = 320 + 200 × 2 = 720. The module does not give this gauge's size, so the rectangle is 100
    // by 100 and size_known is false.
    EXPECT_EQ(rect(view.windows[0].gauges[2].rect), (std::vector<int>{720, 500, 100, 100}));
    EXPECT_FALSE(view.windows[0].gauges[2].size_known);
    // 640 x 240 pixels for 100 units across: 6.4 pixels a unit both ways.
    EXPECT_EQ(rect(view.windows[1].rect), (std::vector<int>{320, 600, 640, 240}));
    EXPECT_DOUBLE_EQ(view.windows[1].units_height, 37.5);
    // x = 320 + 50 × 6.4 = 640, y = 600 + 0 = 600, width 20 × 6.4 = 128, height 30 × 6.4 = 192.
    EXPECT_EQ(rect(view.windows[1].gauges[0].rect), (std::vector<int>{640, 600, 128, 192}));
    // 512 x 128 at 1024 -> 640 x 160 at 1280, halved by the ratio.
    EXPECT_EQ(rect(view.windows[2].rect), (std::vector<int>{0, 0, 320, 80}));

    // A click lands on the topmost window: the flap lever of Window01 over
    // Window00's compass, at the lever's own pixels (150 x 150 picture);
    // where Window01 has no gauge it still takes the click.
    const auto hit = view.hit(640 + 64, 600 + 96);
    // The point (704, 696) lies inside the lever's rectangle, which spans 640 to 768 across and
    // 600 to 792 down.
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->gauge->gauge->name, "Flap_Lever");
    // Screen pixels are scaled into the gauge's picture: 64 / 128 × 150 = 75 across and 96 / 192 ×
    // 150 = 75 down.
    EXPECT_EQ(hit->x, 75);
    EXPECT_EQ(hit->y, 75);
    // The compass spans y 500 to 654, and Window01 starts at y 600, so (590, 550) is on the part
    // of the compass left uncovered.
    const auto compass = view.hit(520 + 70, 500 + 50);  // above Window01
    ASSERT_TRUE(compass.has_value());
    EXPECT_EQ(compass->gauge->gauge->name, "Compass");
    // (590, 650) is still on the compass, but inside Window01, which spans 320 to 960 by 600 to
    // 840. There Window01 has no gauge, so nothing is hit.
    EXPECT_FALSE(view.hit(520 + 70, 500 + 150).has_value());  // the compass, under Window01
    // (730, 510) falls on the other module's gauge at 720 to 820, and such gauges are never hit.
    EXPECT_FALSE(view.hit(730, 510).has_value());             // another module's gauge
    // (900, 900) lies inside Window00, which spans 480 to 960 down, but on no gauge, and below
    // Window01's bottom edge at 840.
    EXPECT_FALSE(view.hit(900, 900).has_value());  // bare panel
}

TEST_F(ScreenLayout, AWindowDrawnAloneWithOrWithoutTheModulesGauges) {
    const PanelCfg cfg = read_panel_cfg(fs::path(ZEPHEL_PANELS) / "two_windows", module());
    const PanelView view = lay_out_screen(cfg, host(), {640, 480});
    const PlacedWindow& compass_window = view.windows.at(1);
    host().tick();
    // Draws one window on a surface of its own, exactly the window's size, as the two asserts
    // check.
    const Surface all = draw_window(compass_window, host());
    const Surface still = draw_window(compass_window, host(), WindowContent::WithoutModuleGauges);
    ASSERT_EQ(cairo_image_surface_get_width(all.get()), compass_window.rect.width);
    ASSERT_EQ(cairo_image_surface_get_height(all.get()), compass_window.rect.height);
    // The middle of the compass: its face in one, the window's plain
    // background_color=52,56,60 in the other.
    const PlacedGauge& compass = compass_window.gauges.at(0);
    // The compass centre is turned from screen coordinates into the window surface's own by
    // subtracting the window's origin.
    const int x = compass.rect.x + compass.rect.width / 2 - compass_window.rect.x;
    const int y = compass.rect.y + compass.rect.height / 2 - compass_window.rect.y;
    // cairo_surface_flush must run before the raw memory is read. Rows are located by stride
    // because a row can hold more bytes than width × 4. Each pixel is read as one native-endian
    // 32-bit ARGB32 value.
    const auto pixel = [&](const Surface& s) {
        cairo_surface_flush(s.get());
        const unsigned char* row = cairo_image_surface_get_data(s.get()) + y * cairo_image_surface_get_stride(s.get());
        return reinterpret_cast<const uint32_t*>(row)[x];
    };
    // Opaque alpha with red, green and blue 0x34, 0x38, 0x3C, which are 52, 56, 60: the window's
    // background_color, untouched by any gauge.
    EXPECT_EQ(pixel(still), 0xFF34383Cu);
    EXPECT_NE(pixel(all), 0xFF34383Cu);
}

TEST_F(ScreenLayout, GaugesFarOffTheScreenAreDrawnWithoutHarm) {
    TempDir dir;
    spit(dir.path() / "panel.cfg",
         "[Window00]\nsize_mm=1,1\nwindow_size=1.0,1.0\n"
         "gauge00=Rt_Zephel!Compass, 999999999, -999999999, 999999999\ngauge01=Other!Far, -999999999, 0, 999999999\n");
    const PanelCfg cfg = read_panel_cfg(dir.path(), module());
    ASSERT_TRUE(cfg.warnings.empty()) << cfg.warnings[0].text();
    const PanelView view = lay_out_screen(cfg, host(), {320, 240});
    // Kept 2^24 pixels out, far beyond any screen and far inside int.
    const ScreenRect& compass = view.windows[0].gauges[0].rect;
    const ScreenRect& far = view.windows[0].gauges[1].rect;
    // The given 999999999 is held at 1 << 24 = 16777216, and likewise -(1 << 24) downward.
    EXPECT_EQ(compass.x, 1 << 24);
    EXPECT_EQ(compass.y, -(1 << 24));
    EXPECT_EQ(far.x, -(1 << 24));
    // The left edge is held at -(1 << 24) while the right edge stays where x + width put it, 0.
    // The width therefore becomes 1 << 24.
    EXPECT_EQ(far.x + far.width, 0);  // its right edge at x 0 of the panel
    // Drawing such a layout still gives a surface the size of the 320-wide screen.
    const Surface s = draw_panel_view(view, host());
    EXPECT_EQ(cairo_image_surface_get_width(s.get()), 320);
}

// A window as large as its size_mm says costs what the screen shows of it:
// drawn alone it is its part on the screen, and the screen is the same as
// with a window of the screen's own size holding the same gauges.
TEST_F(ScreenLayout, AWindowFarLargerThanTheScreenIsDrawnOnlyWhereTheScreenShowsIt) {
    TempDir dir;
    const std::string rest =
        "background_color=52,56,60\ngauge00=Rt_Zephel!Compass, 100, 50, 100\n"
        "gauge01=Other!Clock, 300, 200, 50\ngauge02=Rt_Zephel!AutoSlat_Control, 500, 10\n"
        "gauge03=Rt_Zephel!Airspeed_Indicator, 560, 400, 200\n";  // past the screen's edge
    // The two folders differ only in size_mm, so the same gauge numbers describe a far larger
    // window in "huge".
    spit(dir.path() / "huge" / "panel.cfg", "[Window00]\nsize_mm=20000\n" + rest);
    spit(dir.path() / "screen" / "panel.cfg", "[Window00]\nsize_mm=640\n" + rest);
    const ScreenSize screen{1024, 768};
    const PanelView huge = lay_out_screen(read_panel_cfg(dir.path() / "huge", module()), host(), screen);
    const PanelView fits = lay_out_screen(read_panel_cfg(dir.path() / "screen", module()), host(), screen);
    const PlacedWindow& w = huge.windows.at(0);
    // With size_mm=640 the window is 1024 wide, i.e. 1.6 px a unit. At the same scale 20000 units
    // give 32000 px, and the height is 3/4 of that, the screen's 1024 x 768 shape.
    EXPECT_EQ(std::vector<int>({w.rect.width, w.rect.height}), std::vector<int>({32000, 24000}));
    // shown is the part of the window's rectangle that lies on the screen, here the whole screen.
    EXPECT_EQ(std::vector<int>({w.shown.x, w.shown.y, w.shown.width, w.shown.height}),
              std::vector<int>({0, 0, 1024, 768}));
    host().tick();
    // Returns the width and every byte of every row, h × stride, so equality covers both the size
    // and all the pixels.
    const auto pixels = [](const Surface& s) {
        cairo_surface_flush(s.get());
        const int h = cairo_image_surface_get_height(s.get()), stride = cairo_image_surface_get_stride(s.get());
        const unsigned char* data = cairo_image_surface_get_data(s.get());
        return std::make_pair(cairo_image_surface_get_width(s.get()),
                              std::vector<unsigned char>(data, data + static_cast<size_t>(h) * stride));
    };
    const auto alone = pixels(draw_window(w, host()));
    EXPECT_EQ(alone.first, 1024);
    // 768 rows of 1024 four-byte pixels: the alone surface is no larger than the screen.
    EXPECT_EQ(alone.second.size(), 768u * 1024 * 4);
    // Drawn alone, the huge window is byte-for-byte the screen-sized one, and so is the whole
    // panel on the next line.
    EXPECT_TRUE(alone == pixels(draw_window(fits.windows.at(0), host())));
    EXPECT_TRUE(pixels(draw_panel_view(huge, host())) == pixels(draw_panel_view(fits, host())));
}

// A window is a surface of its own: a gauge reaching past its edge is cut
// there, and the point past the edge shows, and takes clicks for, what lies
// below (here the outside view, then the window underneath).
TEST_F(ScreenLayout, AGaugeReachingPastItsWindowIsCutAtTheEdge) {
    TempDir dir;
    spit(dir.path() / "panel.cfg",
         "[Window00]\nsize_mm=100,75\nwindow_size=0.5,0.5\nwindow_pos=0,0.5\n"
         "gauge00=Rt_Zephel!Airspeed_Indicator, 0, 0, 100\n"
         "[Window01]\nsize_mm=100,75\nwindow_size=0.5,0.5\nwindow_pos=0,0\n"
         "gauge00=Rt_Zephel!Compass, 20, 20, 100\n");
    const PanelCfg cfg = read_panel_cfg(dir.path(), module());
    ASSERT_TRUE(cfg.warnings.empty()) << cfg.warnings[0].text();
    const ScreenSize screen{400, 300};
    // Both windows are 200 x 150 on the 400 x 300 screen: Window00 at (0, 150), Window01 at (0,
    // 0), with 100 units across 200 px, i.e. 2 px a unit.
    const PanelView view = lay_out_screen(cfg, host(), screen);
    // Window01 (0, 0) 200 x 150; its compass from (40, 40), 200 wide, past both edges.
    ASSERT_GT(view.windows[1].gauges[0].rect.x + view.windows[1].gauges[0].rect.width, 200);
    host().tick();
    const Surface drawn = draw_panel_view(view, host());
    const Surface outside = draw_outside_view(screen);
    const auto pixel = [](const Surface& s, int x, int y) {
        cairo_surface_flush(s.get());
        const unsigned char* row = cairo_image_surface_get_data(s.get()) + y * cairo_image_surface_get_stride(s.get());
        return reinterpret_cast<const uint32_t*>(row)[x];
    };
    // (220, 100) is right of Window01 (x < 200) and above Window00 (y < 150), so only the outside
    // view lies there. It also takes no click.
    EXPECT_EQ(pixel(drawn, 220, 100), pixel(outside, 220, 100)) << "right of Window01: the outside view";
    EXPECT_FALSE(view.hit(220, 100).has_value());
    // Below Window01 the compass would cover Window00's airspeed indicator:
    // there the screen is what it is without Window01.
    PanelView without = view;
    without.windows[1].visible = false;
    // (100, 160) is below Window01's bottom edge at 150, inside Window00, where the compass's
    // rectangle would still reach without the cut.
    EXPECT_EQ(pixel(drawn, 100, 160), pixel(draw_panel_view(without, host()), 100, 160));
    const auto below = view.hit(100, 160);
    ASSERT_TRUE(below.has_value());
    EXPECT_EQ(below->gauge->gauge->name, "Airspeed_Indicator");
    // (100, 140) is inside Window01 and on the compass, so the same gauge is hit where it is not
    // cut.
    const auto inside = view.hit(100, 140);  // still in Window01
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->gauge->gauge->name, "Compass");
}

// ---- the sample folder -------------------------------------------------------

using SampleFolder = WithModule;

TEST_F(SampleFolder, ReadsBackWithNoWarningsAndTheSamePositions) {
    TempDir dir;
    const SamplePanel sample = make_sample_panel(host(), "Rt_Zephel");
    // The sample folder is written and then read back through the same reader a user's panel.cfg
    // goes through.
    write_sample_panel(sample, dir.path() / "panel");
    const PanelCfg cfg = read_panel_cfg(dir.path() / "panel", module());
    EXPECT_TRUE(cfg.warnings.empty()) << cfg.warnings[0].text();
    ASSERT_EQ(cfg.windows.size(), 1u);
    const CfgWindow& w = cfg.windows[0];
    EXPECT_EQ(w.ident, "MAIN_PANEL");
    EXPECT_TRUE(w.file.picture);
    EXPECT_EQ(w.size_mm_width, sample.width_mm);
    EXPECT_EQ(w.size_mm_height, sample.height_mm);
    // One placed gauge for each gauge of the module, in the order of sample.layout.gauges, which
    // the loop indexes in step.
    ASSERT_EQ(w.gauges.size(), host().module().gauges.size());
    for (size_t i = 0; i < w.gauges.size(); ++i) {
        const Placement& p = sample.layout.gauges[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(w.gauges[i].owner, GaugeOwner::ThisModule);
        EXPECT_EQ(w.gauges[i].gauge, p.name);
        // width and height are dereferenced without a check; the sample is expected to write both
        // for every gauge.
        EXPECT_EQ(std::vector<int>({w.gauges[i].x, w.gauges[i].y, *w.gauges[i].width, *w.gauges[i].height}),
                  std::vector<int>({p.x, p.y, p.width, p.height}));
        // Every gauge lies on the panel.
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x + p.width, sample.width_mm);
        EXPECT_LE(p.y + p.height, sample.height_mm);
    }
    // The main panel fills the lower half of the screen.
    const PanelView view = lay_out_screen(cfg, host(), {1024, 768});
    // The bottom edge at 768, full width 1024, and height 384, which is 768 / 2.
    EXPECT_EQ(view.windows[0].rect.y + view.windows[0].rect.height, 768);
    EXPECT_EQ(view.windows[0].rect.width, 1024);
    EXPECT_EQ(view.windows[0].rect.height, 384);
}

TEST(SampleFolderCli, PanelcfgOutThenPanelCfgGivesNoWarnings) {
    TempDir dir;
    // The folder name "My Panel" has a space, so it only works if quoting keeps it one argument.
    const Outcome made = zephel(dir.path(), {"panelcfg", "--out", (dir.path() / "My Panel").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::exists(dir.path() / "My Panel" / "panel.cfg"));
    const Outcome drawn = zephel(dir.path(), {"panel", "--cfg", (dir.path() / "My Panel").string(), "-o",
                                          (dir.path() / "p.png").string()});
    EXPECT_EQ(drawn.status, 0);
    EXPECT_EQ(drawn.err, "");
    // The summary goes to stdout and stderr stays empty, which the previous check requires.
    EXPECT_NE(drawn.out.find("9 of Rt_Zephel's gauges, 0 others"), std::string::npos) << drawn.out;
    EXPECT_NE(drawn.out.find("0 warnings"), std::string::npos) << drawn.out;
}

TEST(PanelCfgCli, WarningsGoToStderrWithFileAndLineAndProblemsThatStopTheRunFail) {
    TempDir dir;
    // "Kompass" is one letter from "Compass", which the warning is expected to suggest.
    spit(dir.path() / "warned/panel.cfg", "[Window00]\ngauge00=Rt_Zephel!Kompass, 1, 2\n");
    // Titles but no [Window00] section, which must fail the run, not just warn.
    spit(dir.path() / "empty/panel.cfg", "[Window Titles]\nWindow00=Main\n");
    fs::create_directories(dir.path() / "nocfg");

    const Outcome warned = zephel(dir.path(), {"panel", "--cfg", (dir.path() / "warned").string(), "-o",
                                           (dir.path() / "w.png").string()});
    EXPECT_EQ(warned.status, 0);
    // The whole of stderr is compared: one line of path, line number, "warning:" and message, and
    // nothing else.
    EXPECT_EQ(warned.err, (dir.path() / "warned/panel.cfg").string() +
                              ":2: warning: \"Kompass\" is not a gauge of Rt_Zephel; did you mean \"Compass\"? "
                              "(gauge names are matched exactly)\n");
    // A warning does not stop the run: the picture is still written and the status is 0.
    EXPECT_TRUE(fs::exists(dir.path() / "w.png"));

    // Status 1 marks a problem with the input, and 2 a bad option value, as with --screen in the
    // last two rows.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string said;
    } failing[] = {
        {{"panel", "--cfg", (dir.path() / "nocfg").string(), "-o", "x.png"}, 1, "no panel.cfg in this folder"},
        {{"panel", "--cfg", (dir.path() / "none").string(), "-o", "x.png"}, 1, "no such file"},
        {{"panel", "--cfg", (dir.path() / "empty").string(), "-o", "x.png"}, 1, "no [Window00] section"},
        {{"panel", "--cfg", (dir.path() / "warned").string(), "--screen", "big", "-o", "x.png"}, 2,
         "--screen 'big'"},
        {{"panel", "--cfg", (dir.path() / "warned").string(), "--screen", "8192x8192", "-o", "x.png"}, 2,
         "at most 40000000 pixels"},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.said);
        const Outcome r = zephel(dir.path(), f.args);
        EXPECT_EQ(r.status, f.status);
        EXPECT_NE(r.err.find(f.said), std::string::npos) << r.err;
        // -o x.png is relative to the working directory the shell inherits from the test, the same
        // one fs::exists looks in.
        EXPECT_FALSE(fs::exists("x.png"));
    }
}

// Every file the panel reads is safe from -o: an aliased folder's panel.cfg
// and bitmaps, and a background in a subfolder.
TEST(PanelCfgCli, OutputOntoAnyFileThePanelReadsIsRefused) {
    TempDir dir;
    const fs::path aircraft = dir.path() / "Aircraft";
    spit(aircraft / "Copy/panel/panel.cfg", "[fltsim]\nalias=Original\\panel\n");
    // The background sits in a subfolder and is named with a backslash, as Windows paths are
    // written in panel.cfg.
    spit(aircraft / "Original/panel/panel.cfg", "[Window00]\nfile=art\\bg.bmp\ngauge00=Rt_Zephel!Compass, 3, 4\n");
    spit(aircraft / "Original/panel/art/bg.bmp", bitmap(64, 32));
    spit(aircraft / "Original/panel/notes.txt", "kept");
    for (const fs::path& target : {aircraft / "Original/panel/panel.cfg", aircraft / "Original/panel/art/bg.bmp",
                                   aircraft / "Original/panel/notes.txt"}) {
        SCOPED_TRACE(target.string());
        // Each target is compared byte for byte before and after the run, so the refusal must come
        // before anything is written.
        const std::string before = slurp(target);
        const Outcome r = zephel(dir.path(), {"panel", "--cfg", (aircraft / "Copy/panel").string(), "-o", target.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("which this run reads"), std::string::npos) << r.err;
        EXPECT_EQ(slurp(target), before);
    }
}

// `panelcfg --out DIR`: the folder and both files are checked before
// anything runs; a file the run reads is never written; a failed run
// leaves no folder it made.
TEST(SampleFolderCli, OutIsCheckedFirstAndNeverWritesAnInputOrLeavesAFolderBehind) {
    TempDir dir;
    const fs::path p = dir.path();
    const std::string module_bytes = slurp(ZEPHEL_GAU_PATH);
    // The folder's panel.cfg holds the module's bytes. Writing the sample there would overwrite
    // the module that --module reads.
    spit(p / "holds_module/panel.cfg", module_bytes);  // the module, under the name the folder's file takes
    spit(p / "a_file", "keep");
    spit(p / "junk.gau", "not a module");
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--module", (p / "holds_module/panel.cfg").string(), "panelcfg", "--out", (p / "holds_module").string()},
         "is the module of --module, which this run reads"},
        {{"panelcfg", "--out", (p / "a_file").string()}, "is a regular file; give a folder"},
        {{"panelcfg", "--out", "/dev/null"}, "is a character device; give a folder"},
        {{"panelcfg", "--out", ""}, "--out names no folder"},
        {{"--module", (p / "junk.gau").string(), "panelcfg", "--out", (p / "new/deeper").string()}, "junk.gau"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const Outcome r = zephel(p, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    // After all the failing runs, the module copy is unchanged and no sample background was added
    // beside it.
    EXPECT_EQ(slurp(p / "holds_module/panel.cfg"), module_bytes);
    EXPECT_FALSE(fs::exists(p / "holds_module" / kSampleBackgroundFile));
    EXPECT_EQ(slurp(p / "a_file"), "keep");
    EXPECT_FALSE(fs::exists(p / "new"));
}

// ---- pictures ------------------------------------------------------------------

void expect_same_picture(const fs::path& drawn, const std::string& reference) {
    // The drawn PNG is decoded and compared with the reference of that name in ZEPHEL_CLI_GOLDEN.
    golden::expect_matches(read_png(drawn), fs::path(ZEPHEL_CLI_GOLDEN) / reference);
}

TEST(PanelPictures, SampleFolderInFlight) {
    TempDir dir;
    // The first run writes the sample folder. The second draws it at 800x600 with each instrument
    // value fixed by --set, so the picture can be compared with a reference.
    ASSERT_EQ(zephel(dir.path(), {"panelcfg", "--out", (dir.path() / "panel").string()}).status, 0);
    const Outcome r = zephel(dir.path(), {"panel", "--cfg", (dir.path() / "panel").string(), "--screen", "800x600",
                                      "--set", "airspeed=140", "--set", "height=320", "--set", "heading=135",
                                      "--set", "course=150", "--set", "pitch=3", "--set", "bank=10", "--set",
                                      "slip=-12", "-o", (dir.path() / "sample.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_same_picture(dir.path() / "sample.png", "sample_panel.png");
}

// Two windows, one laid over the other; a background whose black
// windscreen shows the outside; another module's gauge; a hidden window.
TEST(PanelPictures, HandMadeTwoWindowPanel) {
    TempDir dir;
    const Outcome r = zephel(dir.path(), {"panel", "--cfg", std::string(ZEPHEL_PANELS) + "/two_windows", "--screen",
                                      "640x480", "--set", "heading=200", "--set", "airspeed=120", "-o",
                                      (dir.path() / "two.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The run's listing must report Window02, titled Radio Stack, as hidden.
    EXPECT_NE(r.out.find("Window02 Radio Stack      hidden"), std::string::npos) << r.out;
    expect_same_picture(dir.path() / "two.png", "two_windows.png");
}

}  // namespace
