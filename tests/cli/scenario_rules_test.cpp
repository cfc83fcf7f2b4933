// What a scenario means: clicks and holds, entries and the duration, frame
// rate and GIF timing, captions, and the messages for files that cannot be
// right. zephel runs as its users run it, on both backends.
#include <gif_lib.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "host/image.h"

using namespace zephel_cli_test;

namespace {

class ScenarioRules : public CliTest, public ::testing::WithParamInterface<bool> {
protected:
    Outcome play(const std::string& scenario, std::vector<std::string> extra = {}) {
        spit(dir_ / "s.json", scenario);
        return zephel(backend_args(GetParam()) + std::vector<std::string>{"play", "s.json", "-o", "s.gif"} + extra);
    }
};

// Lines of the key log for one event: "0x10157" -> the count of events.
int events_in_log(const std::string& log, const std::string& event) {
    int count = 0;
    size_t at = 0;
    while ((at = log.find(event, at)) != std::string::npos) {
        const size_t line_end = log.find('\n', at);
        const std::string line = log.substr(at, line_end - at);
        const size_t times = line.find("every tick (");
        count += times == std::string::npos ? 1 : std::stoi(line.substr(times + 12));
        at = line_end;
    }
    return count;
}

// A click without a hold sends its function once, even on a repeating row;
// a hold of H seconds at T ticks a second adds round(H x T) repeats.
TEST_P(ScenarioRules, ClicksSendOnceAndHeldClicksRepeatByTheHoldTime) {
    struct Hold {
        double tps, hold;
        int calls;
    };
    for (const Hold& h : {Hold{18, 0, 1}, Hold{18, 1.2, 1 + 22}, Hold{10, 0.42, 1 + 4}, Hold{5, 0.4, 1 + 2},
                          Hold{100, 0.004, 1}}) {
        SCOPED_TRACE(testing::Message() << h.tps << " ticks/s, hold " << h.hold);
        char text[512];
        std::snprintf(text, sizeof text, R"({"ticks_per_second": %g, "frames_per_second": 1, "duration": 3,
            "gauges": ["Compass"], "timeline": [{"at": 0.5, "click": {"gauge": "Compass", "x": 66, "y": 290,
            "hold": %g}}]})", h.tps, h.hold);
        const Outcome r = play(text);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(events_in_log(r.out, "0x10157"), h.calls) << r.out;
    }
}

// Only the gauges on the scenario's panel run, as in the simulator, where a
// gauge no panel places is never updated: the slat control sends its event
// every tick when it is on the panel and nothing when it is not.
TEST_P(ScenarioRules, OnlyTheGaugesOnThePanelRun) {
    const struct {
        std::string panel;  // the field, or none
        bool slat_events;
    } cases[] = {{"", true}, {R"("panel": ["Compass", "AutoSlat_Control"],)", true}, {R"("panel": ["Compass"],)", false},
                 {R"("panel": [],)", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        const Outcome r = play(R"({"duration": 0.5, )" + c.panel + R"( "gauges": ["Compass"],
            "timeline": [{"at": 0.1, "click": {"gauge": "Compass", "x": 66, "y": 290}}]})");
        if (c.panel == R"("panel": [],)") {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("timeline[0].click.gauge: \"Compass\" is not on the scenario's panel"),
                      std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(events_in_log(r.out, "0x10157"), 1) << r.out;
        EXPECT_EQ(events_in_log(r.out, "0x1021") > 0, c.slat_events) << r.out;
    }
    // Without "gauges", the sheet shows the gauges on the panel.
    ASSERT_EQ(play(R"({"duration": 0.2, "panel": ["Compass"], "timeline": []})", {"--frames", "panel"}).status, 0);
    ASSERT_EQ(play(R"({"duration": 0.2, "gauges": ["Compass"], "timeline": []})", {"--frames", "drawn"}).status, 0);
    ASSERT_EQ(play(R"({"duration": 0.2, "timeline": []})", {"--frames", "all"}).status, 0);
    const zephel::Image panel = zephel::read_png(dir_ / "panel" / "frame-0000.png");
    const zephel::Image drawn = zephel::read_png(dir_ / "drawn" / "frame-0000.png");
    const zephel::Image all = zephel::read_png(dir_ / "all" / "frame-0000.png");
    EXPECT_EQ(std::make_pair(panel.width, panel.height), std::make_pair(drawn.width, drawn.height));
    EXPECT_GT(all.width, panel.width);
}

// An entry inside the duration runs, however close to the end; the implicit
// duration obeys the same limit as an explicit one.
TEST_P(ScenarioRules, EntriesInsideTheDurationRunAndTheDurationHasItsLimit) {
    for (const char* at : {"0", "1.97", "1.99", "1.9999"}) {
        SCOPED_TRACE(at);
        const Outcome r = play(std::string(R"({"duration": 2, "frames_per_second": 1, "gauges": ["UnderCarriage_Lever"],
            "timeline": [{"at": )") + at + R"(, "click": {"gauge": "UnderCarriage_Lever", "x": 80, "y": 35}}]})");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(events_in_log(r.out, "0x10022"), 1) << r.out;
    }
    const Outcome implicit = play(R"({"timeline": [{"at": 600, "click": {"gauge": "Compass", "x": 30, "y": 290,
        "hold": 30}}]})");
    EXPECT_EQ(implicit.status, 1);
    EXPECT_NE(implicit.err.find("the run would last 631 s"), std::string::npos) << implicit.err;
    EXPECT_NE(implicit.err.find("limit is 600 s"), std::string::npos) << implicit.err;
}

struct GifTiming {
    std::string header;
    std::vector<int> delays;
    int width = 0;
};

GifTiming read_gif(const fs::path& path) {
    GifTiming t;
    const std::string bytes = slurp(path);
    t.header = bytes.substr(0, 6);
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) return t;
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock gcb;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        t.delays.push_back(gcb.DelayTime);
    }
    t.width = gif->SWidth;
    DGifCloseFile(gif, &error);
    return t;
}

// The GIF is GIF89a, plays exactly the scenario's duration (the rounding of
// frame delays spread over the frames) and never shows a frame for less than
// the two hundredths viewers honour; the default frame rate stays within the
// tick rate.
TEST_P(ScenarioRules, TheAnimationPlaysForTheScenariosDuration) {
    struct Timing {
        const char* fields;
        int frames;
        int total_cs;
    };
    for (const Timing& t : {Timing{R"("duration": 1.33)", 12, 133}, Timing{R"("duration": 2, "frames_per_second": 7)", 14, 200},
                            Timing{R"("duration": 0.05)", 1, 5}, Timing{R"("duration": 0.7, "ticks_per_second": 3)", 2, 70},
                            Timing{R"("duration": 1.01, "ticks_per_second": 75, "frames_per_second": 50)", 50, 101},
                            Timing{R"("duration": 1, "ticks_per_second": 5)", 5, 100}}) {
        SCOPED_TRACE(t.fields);
        const Outcome r = play(std::string("{") + t.fields + R"(, "gauges": ["Compass"], "timeline": []})");
        ASSERT_EQ(r.status, 0) << r.err;
        const GifTiming gif = read_gif(dir_ / "s.gif");
        EXPECT_EQ(gif.header, "GIF89a");
        EXPECT_EQ(static_cast<int>(gif.delays.size()), t.frames);
        int total = 0;
        for (int d : gif.delays) {
            EXPECT_GE(d, 2);
            total += d;
        }
        EXPECT_EQ(total, t.total_cs);
    }
}

// The caption is cut between characters to fit the sheet, never dropped.
TEST_P(ScenarioRules, ALongCaptionIsCutBetweenCharactersAndStillShown) {
    std::string name;
    for (int i = 0; i < 40; ++i) name += "\xC3\x9C""berlandflug \xC3\x9C";  // "Überlandflug Ü", Ü two bytes
    const Outcome r = play(R"({"name": ")" + name + R"(", "duration": 0.2, "gauges": ["Compass"], "timeline": []})",
                           {"--frames", "f"});
    ASSERT_EQ(r.status, 0) << r.err;
    const zephel::Image frame = zephel::read_png(dir_ / "f" / "frame-0000.png");
    int lit = 0;  // caption-cream pixels in the strip under the gauges
    for (int y = frame.height - 16; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const zephel::Rgba p = frame.at(x, y);
            lit += p.r > 200 && p.g > 200 && p.b > 180;
        }
    EXPECT_GT(lit, 50);
}

// Files that cannot be right, each with the reader's own reason and where.
TEST_P(ScenarioRules, ScenarioFaultsAreNamedWithTheReadersReason) {
    struct Fault {
        std::string text;
        std::vector<std::string> said;
    };
    const Fault faults[] = {
        {R"({"gauges": ["Compass", "Flap_Lever", "Compass"], "timeline": []})",
         {"gauges[2]: \"Compass\" is listed twice (also gauges[0])"}},
        {R"({"panel": ["Compass", "Compass"], "timeline": []})",
         {"panel[1]: \"Compass\" is listed twice (also panel[0]); a gauge is on the panel once"}},
        {R"({"panel": "Compass", "timeline": []})", {"panel: expected a list of gauge names, found a string"}},
        {R"({"panel": ["Kompass"], "timeline": []})", {"panel[0]", "Kompass"}},
        {"{\"timeline\": tru}", {"s.json:1:17:", "invalid literal"}},
        {"{\"name\": \"ab\xC3\x28\", \"timeline\": []}", {"s.json:1:", "ill-formed UTF-8", "\\xC3"}},
        {"{\"timeline\": [1,]}", {"s.json:1:17:", "unexpected ']'"}},
        {"{\"timeline\": []", {"s.json:1:", "unexpected end of input"}},
        {R"({"ticks_per_second": 5, "frames_per_second": 6, "timeline": []})", {"cannot exceed ticks_per_second"}},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.text);
        const Outcome r = play(f.text);
        EXPECT_EQ(r.status, 1);
        for (const std::string& s : f.said) EXPECT_NE(r.err.find(s), std::string::npos) << "missing '" << s << "' in\n" << r.err;
        for (unsigned char c : r.err) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "s.gif"));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ScenarioRules, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "emulated" : "linked"; });

}  // namespace
