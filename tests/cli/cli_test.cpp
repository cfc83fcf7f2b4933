// zephel run as a separate process, the way users and scripts run it.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "host/image.h"

using namespace zephel_cli_test;

namespace {

// One command line that must fail: the exit status it must give, and the fragments its standard
// error must contain.
struct BadInput {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;  // each must appear in the message
};

TEST_F(CliTest, BadInputEndsWithOneMessageItsExitStatusAndNoOutput) {
    spit(dir_ / "syntax.json", "{\n  \"timeline\": [\n    {\"at\": 1, \"set\": {\"61\": 5},}\n  ]\n}\n");
    // "clik" is misspelt on purpose; the message must name it and suggest "click".
    spit(dir_ / "field.json", R"({"timeline": [{"at": 1, "clik": {"gauge": "Compass", "x": 1, "y": 1}}]})");
    // The point (160, 20) falls past the lever's x range of 0 to 149, and the message must state
    // that range.
    spit(dir_ / "outside.json", R"({"timeline": [{"at": 1, "click": {"gauge": "Flap_Lever", "x": 160, "y": 20}}]})");
    spit(dir_ / "gauge.json", R"({"timeline": [{"at": 1, "click": {"gauge": "Flaps", "x": 1, "y": 1}}]})");
    // The test expects this token to be refused in "set", with the error naming token 331 and
    // pointing to the lever click instead.
    spit(dir_ / "owned.json", R"({"timeline": [{"at": 1, "set": {"gear": 0}}]})");
    // 8e308 is beyond the largest double (about 1.8e308), so the parser must report an overflow
    // rather than take infinity.
    spit(dir_ / "huge.json", R"({"timeline": [{"at": 8e308}]})");
    // The entry at 3 seconds falls after a duration of 2 seconds.
    spit(dir_ / "late.json", R"({"duration": 2, "timeline": [{"at": 3, "set": {"61": 1}}]})");
    const fs::path missing = copy_resources(dir_ / "missing");
    // A resources copy with one bitmap removed and another truncated to 600 bytes; each must be
    // named in its error.
    fs::remove(missing / "1703.bmp");
    const fs::path spoilt = copy_resources(dir_ / "spoilt");
    fs::resize_file(spoilt / "1700.bmp", 600);
    // A directory for an output path to collide with.
    fs::create_directory(dir_ / "adir");

    // Status 2 marks command-line mistakes and status 1 marks bad files, resources or outputs.
    const BadInput cases[] = {
        {"unknown gauge", {"render", "Airspeed", "-o", "out.png"}, 2,
         {"unknown gauge \"Airspeed\"", "Airspeed_Indicator", "Heading Indicator"}},
        {"unknown gauge in state", {"state", "Heading_Indicator", "--json"}, 2, {"unknown gauge", "Heading Indicator"}},
        {"--set without =", {"render", "Compass", "--set", "61", "-o", "out.png"}, 2, {"--set '61'", "TOKEN=VALUE"}},
        {"--set value", {"render", "Compass", "--set", "airspeed=fast", "-o", "out.png"}, 2, {"'fast' is not a number"}},
        {"--set token", {"panel", "--set", "speed=3", "-o", "out.png"}, 2, {"'speed' is not a token", "airspeed"}},
        {"--fail key", {"render", "Compass", "--fail", "x8", "-o", "out.png"}, 2, {"--fail 'x8'", "failure key"}},
        {"unknown option", {"panel", "--colour", "-o", "out.png"}, 2, {"--colour"}},
        {"no subcommand", {}, 2, {"subcommand"}},
        {"JSON syntax", {"play", "syntax.json", "-o", "out.gif"}, 1, {"syntax.json:3:32:", "not valid JSON"}},
        {"unknown field", {"play", "field.json", "-o", "out.gif"}, 1,
         {"timeline[0]", "unknown field \"clik\"", "click"}},
        {"click outside", {"play", "outside.json", "-o", "out.gif"}, 1,
         {"timeline[0].click", "(160, 20) lies outside any gauge", "x 0 to 149"}},
        {"scenario gauge", {"play", "gauge.json", "-o", "out.gif"}, 1, {"unknown gauge \"Flaps\"", "Flap_Lever"}},
        {"owned token", {"play", "owned.json", "-o", "out.gif"}, 1, {"token 331", "click the undercarriage lever"}},
        {"number beyond a double", {"play", "huge.json", "-o", "out.gif"}, 1, {"huge.json", "number overflow"}},
        {"entry after the end", {"play", "late.json", "-o", "out.gif"}, 1, {"timeline[0].at", "after the end"}},
        {"no scenario file", {"play", "none.json", "-o", "out.gif"}, 1, {"none.json", "cannot read"}},
        {"missing bitmap", {"--resources", missing.string(), "render", "Airspeed_Indicator", "-o", "out.png"}, 1,
         {"1703.bmp"}},
        {"malformed bitmap", {"--resources", spoilt.string(), "panel", "-o", "out.png"}, 1, {"1700.bmp"}},
        {"unwritable output", {"render", "Compass", "-o", "no/such/dir/out.png"}, 1,
         {"no/such/dir/out.png", "does not exist"}},
        {"output is a directory", {"panel", "-o", "adir"}, 1, {"adir", "is a directory"}},
    };
    // The snapshot is taken after the input files exist, so any change afterwards is output or a
    // leftover temporary.
    const std::set<std::string> before = files();
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = zephel(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << "missing '" << s << "' in\n" << r.err;
        EXPECT_EQ(files(), before);  // nothing written, no temporary left
    }
}

// Writing a missing bitmap into a render must leave the existing out.png byte for byte as it was.
// The file set must also show that no temporary was left beside it.
TEST_F(CliTest, FailedRenderLeavesTheOldFileUntouched) {
    const fs::path missing = copy_resources(dir_ / "missing");
    fs::remove(missing / "2003.bmp");
    spit(dir_ / "out.png", "old picture");
    const Outcome r = zephel({"--resources", missing.string(), "render", "Heading Indicator", "-o", "out.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(dir_ / "out.png"), "old picture");
    EXPECT_EQ(files(), (std::set<std::string>{"missing", "out.png"}));
}

// The heading card's table runs 360, 180, 0 clockwise, so 90 points its +x
// to the left (270 degrees) and 270 to the right.
TEST_F(CliTest, StateJsonGivesNeedleAnglesIconPicturesAndKeyEvents) {
    for (const auto& [heading, angle] : {std::pair{90.0, 270.0}, {270.0, 90.0}}) {
        const Outcome r = zephel({"state", "Heading Indicator", "--set", "heading=" + std::to_string(heading), "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["gauge"], "Heading Indicator");
        const auto& card = j["elements"][1];
        EXPECT_EQ(card["kind"], "needle");
        EXPECT_NEAR(card["angle"].get<double>(), angle, 1e-6);
        EXPECT_EQ(card["axes"][0]["token"], 84);
    }
    // Two gear values one apart lie on either side of the icon's change of picture.
    for (const auto& [gear, picture] : {std::pair{16382.0, 0}, {16383.0, 1}}) {
        const Outcome r = zephel({"state", "UnderCarriage_Lever", "--set", "331=" + std::to_string(gear), "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto icon = nlohmann::json::parse(r.out)["elements"][1];
        EXPECT_EQ(icon["picture"], picture);
        EXPECT_TRUE(icon["axes"][0]["callback"].get<bool>());
    }
    // Events are counted rather than found, so that a click sending the toggle twice also fails.
    const Outcome r = zephel({"state", "UnderCarriage_Lever", "--click", "80,35", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto events = nlohmann::json::parse(r.out)["key_events"];
    int gear_toggles = 0;
    for (const auto& e : events) gear_toggles += e["event"] == "0x10022" && e["parameter"] == 0;
    EXPECT_EQ(gear_toggles, 1);
}

// The text report shows every token and callback value exactly, so that a
// value beside a threshold is never shown as the threshold, and a huge one
// is a number, not three hundred digits.
TEST_F(CliTest, StateTextShowsValuesExactly) {
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"AutoSlat_Control", "--set", "airspeed=97.19000000000001"},
         "source   token 61   value 97.19000000000001 via callback -> 0\n"},
        {{"AutoSlat_Control", "--set", "airspeed=97.19"}, "value 97.19 via callback -> 1\n"},
        {{"Compass", "--set", "heading=359.5", "--set", "course=nan"}, "token 84   value 359.5 via callback -> 0.5\n"},
        {{"Compass", "--set", "course=nan"}, "token 107  value nan via callback -> 0\n"},
        {{"Artificial_Horizon", "--set", "bank=1e300"}, "rotation -1e+300\n"},
        {{"Artificial_Horizon", "--set", "pitch=-0.0"}, "token 78   value -0 via callback -> -0\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"state"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.line);
        const Outcome r = zephel(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
}

// The last frame of the GIF, decoded and put together from its changed
// rectangles, against the same frame written as PNG: the pixels that differ
// by more than palette rounding explains.
long pixels_off_in_last_frame(const fs::path& gif_path, const zephel::Image& png) {
    // Returns -1 when the GIF cannot be opened or decoded, or when its size differs from the
    // PNG's.
    int error = 0;
    GifFileType* gif = DGifOpenFileName(gif_path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) return -1;
    // The screen starts as palette index 0. Each frame's rectangle is pasted over it in order, so
    // after the loop it holds the last frame as built up from every frame before it.
    std::vector<uint8_t> screen(static_cast<size_t>(gif->SWidth) * gif->SHeight, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& im = gif->SavedImages[i];
        for (int y = 0; y < im.ImageDesc.Height; ++y)
            for (int x = 0; x < im.ImageDesc.Width; ++x)
                screen[static_cast<size_t>(im.ImageDesc.Top + y) * gif->SWidth + im.ImageDesc.Left + x] =
                    im.RasterBits[y * im.ImageDesc.Width + x];
    }
    const bool sized = gif->SWidth == png.width && gif->SHeight == png.height;
    long off = 0;
    for (int y = 0; sized && y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            // Indices are looked up in the global colour map only.
            const GifColorType c = gif->SColorMap->Colors[screen[static_cast<size_t>(y) * gif->SWidth + x]];
            const zephel::Rgba p = png.at(x, y);
            // d is the largest channel difference. Against a PNG pixel of (220, 100, 50), a
            // palette colour of (200, 100, 50) gives 20 and is not counted, while (250, 100, 50)
            // gives 30 and is.
            const int d = std::max({std::abs(c.Red - p.r), std::abs(c.Green - p.g), std::abs(c.Blue - p.b)});
            off += d > 24;
        }
    DGifCloseFile(gif, &error);
    return sized ? off : -1;
}

// At 18 ticks and 6 frames per second for 2 seconds, the run has 36 ticks and 12 frames. The click
// at 0.5 seconds lands on tick 0.5 * 18 = 9.
TEST_F(CliTest, PlayRunsTheAircraftLoopLogsEventsAndWritesTheAnimation) {
    spit(dir_ / "gear.json", R"({
      "ticks_per_second": 18, "frames_per_second": 6, "duration": 2,
      "gauges": ["UnderCarriage_Lever", "Airspeed_Indicator"],
      "start": {"airspeed": 150},
      "timeline": [
        {"at": 0.5, "click": {"gauge": "UnderCarriage_Lever", "x": 80, "y": 35}, "note": "gear up"},
        {"at": 1, "ramp": {"airspeed": {"to": 60, "over": 0.5}}}
      ]})");
    const Outcome r = zephel({"play", "gear.json", "-o", "gear.gif", "--frames", "frames"});
    ASSERT_EQ(r.status, 0) << r.err;
    // One gear toggle from the click at tick 9; the slat control retracts
    // above 97.19 knots and deploys once the ramp has brought the speed down.
    EXPECT_NE(r.out.find("tick     9         0x10022 gear toggle, parameter 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0x10211 slats retract"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0x10210 slats deploy"), std::string::npos) << r.out;
    // The retract must be logged before the deploy, because the ramp lowers the speed only after
    // the start of 150.
    EXPECT_LT(r.out.find("0x10211 slats retract"), r.out.find("0x10210 slats deploy"));
    EXPECT_NE(r.out.find("36 ticks"), std::string::npos) << r.out;

    std::set<std::string> frames;
    for (const auto& e : fs::directory_iterator(dir_ / "frames")) frames.insert(e.path().filename().string());
    // The 12 frames are numbered from 0000, so the last one is frame-0011.
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_EQ(*frames.rbegin(), "frame-0011.png");
    const zephel::Image last = zephel::read_png(dir_ / "frames" / "frame-0011.png");
    EXPECT_EQ(pixels_off_in_last_frame(dir_ / "gear.gif", last), 0);
    // Only the scenario and the two requested outputs remain, with no temporaries.
    EXPECT_EQ(files(), (std::set<std::string>{"frames", "gear.gif", "gear.json"}));
}

// A module's gauge names are Windows-1252 bytes: a name with one above 0x7F
// is printed and put into JSON as UTF-8, and named that way on the command
// line; a panel.cfg names it in Windows-1252, as the simulator reads it.
TEST_F(CliTest, AGaugeNameInWindows1252IsShownAndNamedInUtf8) {
    std::string gau = slurp(ZEPHEL_GAU_PATH);
    const std::string shipped("AutoSlat_Control\0", 17);
    const size_t at = gau.find(shipped);
    ASSERT_NE(at, std::string::npos);
    // The name must occur exactly once, so the patch cannot land on some other copy of those
    // bytes.
    ASSERT_EQ(gau.find(shipped, at + 1), std::string::npos);
    // Offset 14 is the second "o" of "Control". One byte replaces one byte, so the module's size
    // and offsets stay the same.
    gau[at + 14] = '\xF6';  // AutoSlat_Contröl
    spit(dir_ / "Rt_Zephel.gau", gau);
    // The same name in UTF-8, where the one Windows-1252 byte becomes two bytes.
    const std::string name = "AutoSlat_Contr\xC3\xB6l";
    const std::vector<std::string> module{"--module", (dir_ / "Rt_Zephel.gau").string()};

    // Every gauge's state names the slat control as the sender of its events.
    const Outcome other = zephel(module + std::vector<std::string>{"state", "Compass", "--json"});
    ASSERT_EQ(other.status, 0) << other.err;
    const auto events = nlohmann::json::parse(other.out)["key_events"];
    ASSERT_FALSE(events.empty()) << other.out;
    // Each event must carry the sender's name converted to UTF-8.
    for (const auto& e : events) EXPECT_EQ(e["gauge"], name);

    const Outcome own = zephel(module + std::vector<std::string>{"state", name, "--json"});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(nlohmann::json::parse(own.out)["gauge"], name);

    const Outcome sheet = zephel(module + std::vector<std::string>{"inspect", name});
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_NE(sheet.out.find("\n" + name + "  (position 0 in Linkage)\n"), std::string::npos) << sheet.out;

    fs::create_directory(dir_ / "panel");
    spit(dir_ / "panel" / "panel.cfg",
         "[Window00]\ngauge00=Rt_Zephel!AutoSlat_Contr\xF6l, 0, 0\ngauge01=Rt_Zephel!AutoSlat_Control, 0, 0\n");
    const Outcome panel = zephel(module + std::vector<std::string>{"panel", "--cfg", "panel", "-o", "p.png"});
    ASSERT_EQ(panel.status, 0) << panel.err;
    // Only the unpatched spelling is unknown, and the advice names the gauge in UTF-8.
    EXPECT_EQ(panel.err, "panel/panel.cfg:3: warning: \"AutoSlat_Control\" is not a gauge of Rt_Zephel; did you mean \"" +
                             name + "\"? (gauge names are matched exactly)\n");
}

TEST_F(CliTest, PanelCfgPlacesEveryGaugeAtItsDefaultSize) {
    const Outcome r = zephel({"panelcfg"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind at position 0 tests that the output begins with the window header.
    EXPECT_EQ(r.out.rfind("[Window00]\n", 0), 0u);
    EXPECT_NE(r.out.find("=Rt_Zephel!Airspeed_Indicator, 6,6,80,80\n"), std::string::npos) << r.out;
    // A gauge name with a space is written as it is, unquoted.
    EXPECT_NE(r.out.find("=Rt_Zephel!Heading Indicator, "), std::string::npos);
    EXPECT_NE(r.out.find("gauge08=Rt_Zephel!"), std::string::npos);
}

}  // namespace
