// The session behind `zephel serve`, driven the way the server drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "host/bitmap.h"
#include "host/native_backend.h"
#include "tools/zephel/output/cut_short.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/play/player.h"
#include "tools/zephel/play/scenario_runner.h"
#include "tools/zephel/serve/access.h"
#include "tools/zephel/serve/event_hub.h"
#include "tools/zephel/serve/picture_diff.h"
#include "tools/zephel/serve/recorder.h"
#include "tools/zephel/serve/requests.h"
#include "tools/zephel/serve/session.h"
#include "tools/zephel/token_facts.h"
#include "replay_check.h"

namespace zephel::cli {
void PrintTo(const PixelRect& r, std::ostream* os) { *os << r.width << "x" << r.height << " at " << r.x << "," << r.y; }
}  // namespace zephel::cli

namespace fs = std::filesystem;
using namespace zephel;
using namespace zephel::cli;

namespace {

PanelFacts linked_facts() {
    NativeBackend backend;
    Host host(backend);
    return panel_facts(host);
}

Command post(Session& s, const std::string& path, const std::string& body = "") {
    return std::get<Command>(parse_request("POST", path, body, s.facts()));
}

// The gauges whose pictures an update carries.
std::set<std::string> pictured(const std::vector<Message>& messages) {
    std::set<std::string> names;
    for (const Message& m : messages)
        if (m.event == "gauge") names.insert(nlohmann::json::parse(m.data)["gauge"].get<std::string>());
    return names;
}

// The server refuses the request with `status` and a message holding `message`.
void expect_refused(const PanelFacts& facts, const std::string& method, const std::string& path,
                    const std::string& body, int status, const std::string& message) {
    try {
        parse_request(method, path, body, facts);
        ADD_FAILURE() << "accepted";
    } catch (const BadRequest& e) {
        EXPECT_EQ(e.status, status);
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
}

// A module reload loads beside the session: this looks for its end the
// way the tick loop does, until the session has taken it.
void until_loaded(Session& s) {
    for (int i = 0; i < 6000 && s.status()["module"]["loading"] == true; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s.check_module();
    }
    ASSERT_EQ(s.status()["module"]["loading"], false);
}

}  // namespace

TEST(ServeRequests, BadInputIsRefusedWithTheStatusAndAMessage) {
    const PanelFacts facts = linked_facts();
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"POST", "/api/press", R"({"gauge": "Kompass", "x": 1, "y": 1})", 400, "unknown gauge \"Kompass\""},
        {"POST", "/api/press", R"({"gauge": "Compass", "x": 301, "y": 10})", 400, "covers x 0 to 300"},
        {"POST", "/api/press", R"({"gauge": "Compass", "x": -1, "y": 10})", 400, "lies outside the gauge"},
        {"POST", "/api/press", R"({"gauge": "Compass", "x": 10, "y": 331})", 400, "y 0 to 330"},
        {"POST", "/api/press", R"({"gauge": "Compass", "x": 1.5, "y": 10})", 400, "whole number"},
        {"POST", "/api/press", R"({"gauge": "Compass", "x": 99999999999, "y": 10})", 400, "whole number"},
        {"POST", "/api/press", R"({"gauge": "Compass", "y": 10})", 400, "missing field \"x\""},
        {"POST", "/api/token", R"({"token": "altitude", "value": 1})", 400, "unknown token"},
        {"POST", "/api/token", R"({"token": 62, "value": 1})", 400, "unknown token"},
        {"POST", "/api/token", R"({"token": "airspeed", "value": "1,5"})", 400, "must be a number"},
        {"POST", "/api/token", R"({"token": "airspeed", "value": "0x10"})", 400, "must be a number"},
        {"POST", "/api/token", R"({"token": "airspeed", "value": true})", 400, "must be a number"},
        {"POST", "/api/token", R"({"token": "gear", "value": 0})", 400, "undercarriage lever"},
        {"POST", "/api/token", R"({"token": "airspeed", "value": 1, "unit": "kt"})", 400, "unknown field \"unit\""},
        {"POST", "/api/token", R"({"token": "airspeed", "value": 1)", 400, "not valid JSON"},
        {"POST", "/api/token", R"([61, 1])", 400, "must be a JSON object"},
        {"POST", "/api/failure", R"({"key": 9, "active": true})", 400, "not one the module lists"},
        {"POST", "/api/failure", R"({"key": 8, "active": 1})", 400, "true or false"},
        {"POST", "/api/loop", R"({"speed": 0})", 400, "from 0.1 to 10"},
        {"POST", "/api/scenario/seek", R"({"at": -1})", 400, "from 0 to 600"},
        {"POST", "/api/step", R"({"ticks": 3})", 400, "takes none"},
        {"POST", "/api/scenario", R"({"timeline": [{"at": 1, "jump": 3}]})", 400, "timeline[0]: unknown field"},
        {"POST", "/api/scenario", std::string(kMaxRequestBody + 1, ' '), 400, "over the limit"},
        {"GET", "/api/gauge/Kompass.png", "", 400, "unknown gauge"},
        {"GET", "/api/gauge/Head\xa0ing.png", "", 400, "unknown gauge"},  // not UTF-8 (found by the fuzz target)
        {"GET", "/\xff", "", 404, "no such page"},
        {"GET", "/api/token", "", 405, "POST only"},
        {"POST", "/api/panel", "", 405, "GET only"},
        {"GET", "/etc/passwd", "", 404, "no such page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.substr(0, 80));
        expect_refused(facts, c.method, c.path, c.body, c.status, c.message);
    }
}

TEST(ServeRequests, GoodInputReadsAsTheRequestItMeans) {
    const PanelFacts facts = linked_facts();
    const auto token = std::get<request::SetToken>(
        std::get<Command>(parse_request("POST", "/api/token", R"({"token": "height", "value": "-inf"})", facts)));
    EXPECT_EQ(token.token, 614u);
    EXPECT_TRUE(std::isinf(token.value) && token.value < 0);
    // A value the page sends as text is read as --set reads it.
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [text, value] : {std::pair{"nan", NAN}, {"NaN", NAN}, {"Inf", inf}, {"-INF", -inf},
                                      {"+inf", inf}, {"Infinity", inf}, {"-infinity", -inf}, {"-2.5e1", -25.0}}) {
        SCOPED_TRACE(text);
        const double got = std::get<request::SetToken>(
            std::get<Command>(parse_request("POST", "/api/token", R"({"token": 61, "value": ")" + std::string(text) + "\"}", facts))).value;
        EXPECT_TRUE(std::isnan(value) ? std::isnan(got) : got == value) << got;
    }
    for (const char* text : {"nan(1)", "0x1p3", "1e999", "infinit", " 5"})
        expect_refused(facts, "POST", "/api/token", R"({"token": 61, "value": ")" + std::string(text) + "\"}", 400,
                       "must be a number");
    // The corner pixels of a gauge are inside it.
    const auto press = std::get<request::Press>(
        std::get<Command>(parse_request("POST", "/api/press", R"({"gauge": "Heading Indicator", "x": 308, "y": 300})", facts)));
    EXPECT_EQ(facts.gauges[static_cast<size_t>(press.gauge)].name, "Heading Indicator");
    EXPECT_EQ(std::get<request::GaugePicture>(std::get<Query>(parse_request("GET", "/api/gauge/Heading Indicator.png", "", facts))).gauge,
              press.gauge);
}

// Deep nesting is refused while reading, before anything walks the value
// (printing a 65,000-deep value in a message once overflowed the stack).
TEST(ServeRequests, NestingIsLimitedWhileReading) {
    const PanelFacts facts = linked_facts();
    const auto nested = [](size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    struct Case {
        std::string path, body;
        const char* message;
    };
    const Case cases[] = {
        // Within the limit, the request is read and refused for what it is.
        {"/api/token", R"({"token": "airspeed", "value": )" + nested(kMaxJsonDepth - 1, "1") + "}", "must be a number"},
        {"/api/token", R"({"token": "airspeed", "value": )" + nested(kMaxJsonDepth, "1") + "}", "nested more than 16"},
        {"/api/press", nested(kMaxJsonDepth + 1, ""), "nested more than 16"},
        {"/api/loop", R"({"speed": )" + nested(1000, "") + "}", "nested more than 16"},
        {"/api/token", nested(65000, ""), "nested more than 16"},
        {"/api/token", [] { std::string s; for (int i = 0; i < 50000; ++i) s += "{\"\":"; return s; }(),
         "nested more than 16"},  // never closed: too deep before it is found not to be JSON
        {"/api/scenario", R"({"name": )" + nested(65000, "") + "}", "nested more than 16"},
        {"/api/scenario", R"({"timeline": [{"at": 0, "set": )" + nested(20, "{}") + "}]}", "nested more than 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body.substr(0, 60));
        expect_refused(facts, "POST", c.path, c.body, 400, c.message);
    }
    // A scenario as deep as the API goes is read.
    EXPECT_NO_THROW(parse_request("POST", "/api/scenario",
                                  R"({"timeline": [{"at": 0, "ramp": {"height": {"to": 300, "over": 5}}}]})", facts));
}

// Whatever the request sends, the message quotes at most a short part of it.
// The token table names exactly the tokens the module's gauges read: one
// read without a row reaches the page as a bare number on a made-up slider
// (and the command line and scenarios have no name for it); a row no gauge
// reads names nothing the panel shows.
TEST(ServePanelFacts, TheTokenTableHoldsEveryTokenTheGaugesReadAndNoOther) {
    std::vector<uint32_t> read, named;
    for (const TokenControl& t : linked_facts().tokens) read.push_back(t.token);
    for (const TokenFact& f : kTokenFacts) named.push_back(f.token);
    EXPECT_EQ(read, named);
}

TEST(ServeRequests, LongValuesAreCutShortInMessages) {
    const PanelFacts facts = linked_facts();
    const std::string long_text(100000, 'x');
    struct Case {
        const char* method;
        std::string path, body;
    };
    const Case cases[] = {
        {"POST", "/api/press", R"({"gauge": ")" + long_text + R"(", "x": 1, "y": 1})"},
        {"POST", "/api/press", R"({")" + long_text + R"(": 1})"},
        {"POST", "/api/token", R"({"token": ")" + long_text + R"(", "value": 1})"},
        {"POST", "/api/token", R"({"token": "airspeed", "value": ")" + long_text + R"("})"},
        {"POST", "/api/failure", R"({"key": 8, "active": [")" + long_text + R"("]})"},
        {"GET", "/" + std::string(5000, '\xff'), ""},  // not UTF-8: three bytes a byte when shown
        {"GET", "/api/gauge/" + long_text + ".png", ""},
        {"GET", "/" + long_text, ""},
        {"POST", "/" + long_text, ""},
        {"GET", "/api/token" + long_text, ""},
        {"POST", "/api/scenario", R"({")" + long_text + R"(": 1})"},
        {"POST", "/api/scenario", R"({"timeline": [], "start": {")" + long_text + R"(": 1}})"},
        {"POST", "/api/scenario", R"({"timeline": [], "gauges": [")" + long_text + R"(", ")" + long_text + R"("]})"},
        {"POST", "/api/scenario", R"({"timeline": [], "start": {"airspeed": ")" + long_text + R"("}})"},
        {"POST", "/api/scenario", R"({"timeline": [], "name": ")" + long_text},  // unterminated string
    };
    const auto check = [](const std::string& message) {
        EXPECT_LT(message.size(), 600u) << message.substr(0, 600);
        EXPECT_EQ(message.find(std::string(kShownBytes + 1, 'x')), std::string::npos);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 40) + " " + c.body.substr(0, 60));
        try {
            parse_request(c.method, c.path, c.body, facts);
            ADD_FAILURE() << "accepted";
        } catch (const BadRequest& e) {
            check(e.what());
        }
    }
    // A scenario that reads well but names no gauge of the module is refused by the session.
    Session s(SessionOptions{});
    for (const std::string& body :
         {R"({"gauges": [")" + long_text + R"("], "timeline": []})",
          R"({"timeline": [{"at": 0, "click": {"gauge": ")" + long_text + R"(", "x": 1, "y": 1}}]})"}) {
        try {
            s.apply(post(s, "/api/scenario", body));
            ADD_FAILURE() << "loaded";
        } catch (const BadRequest& e) {
            check(e.what());
        }
    }
    EXPECT_EQ(cut_short(long_text), std::string(kShownBytes, 'x') + "... (100000 bytes)");
    // A character is never split: "é" is two bytes, and the cut falls inside one.
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\xc3\xa9";
    EXPECT_EQ(cut_short("a" + accents), "a" + accents.substr(0, kShownBytes - 2) + "... (81 bytes)");
    EXPECT_EQ(cut_short("short"), "short");
}

TEST(ServeSession, OnlyGaugesWhoseStateChangedAreDrawnAndSent) {
    Session s(SessionOptions{});
    EXPECT_EQ(pictured(s.take_updates()).size(), 9u) << "the first look draws every gauge";
    s.advance();
    EXPECT_TRUE(pictured(s.take_updates()).empty()) << "nothing changed";

    s.apply(post(s, "/api/token", R"({"token": "height", "value": 400})"));
    s.advance();
    EXPECT_EQ(pictured(s.take_updates()), std::set<std::string>{"Radio_Altimeter"});
    for (int i = 0; i < 100; ++i) s.advance();  // the needle reaches 400 m by its turn limit
    s.take_updates();
    s.advance();
    EXPECT_TRUE(pictured(s.take_updates()).empty()) << "the needle came to rest";

    // A knob click moves the course strip on the next tick, and nothing else.
    // Its answer says when the press was taken on the clock the pages share
    // (the epoch's), by which they split their wait for the tick.
    const double before = epoch_ms();
    const nlohmann::json pressed = s.apply(post(s, "/api/press", R"({"gauge": "Compass", "x": 60, "y": 285})"));
    const double after = epoch_ms();
    ASSERT_TRUE(pressed.contains("taken")) << pressed.dump();
    EXPECT_GE(pressed["taken"].get<double>(), before);
    EXPECT_LE(pressed["taken"].get<double>(), after);
    s.apply(post(s, "/api/release"));
    s.take_updates();
    s.advance();
    s.advance();
    EXPECT_EQ(pictured(s.take_updates()), std::set<std::string>{"Compass"});

    // A failure that freezes an element shows no change while the token moves.
    s.apply(post(s, "/api/failure", R"({"key": 20, "active": true})"));  // action 1 at the altimeter
    s.apply(post(s, "/api/token", R"({"token": "height", "value": 100})"));
    s.advance();
    EXPECT_EQ(pictured(s.take_updates()).count("Radio_Altimeter"), 0u);
}

// The rectangle a page patches: every differing pixel inside it, nothing
// more, on a 5 x 4 picture; a change of alpha alone is a change.
TEST(ServeSession, TheChangedRectangleHoldsEveryDifferingPixelAndNoMore) {
    Image before(5, 4);
    for (size_t i = 0; i < before.pixels.size(); ++i) before.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 40);
    struct Change {
        int x, y;
        uint32_t pixel;
    };
    const struct Case {
        const char* what;
        std::vector<Change> changes;
        PixelRect want;
    } cases[] = {
        {"nothing", {}, {}},
        {"top left", {{0, 0, 0xFF123456}}, {0, 0, 1, 1}},
        {"top right", {{4, 0, 0xFF123456}}, {4, 0, 1, 1}},
        {"bottom left", {{0, 3, 0xFF123456}}, {0, 3, 1, 1}},
        {"bottom right", {{4, 3, 0xFF123456}}, {4, 3, 1, 1}},
        {"alpha only", {{2, 1, 0xFE000000u | 7 * 40}}, {2, 1, 1, 1}},
        {"two apart", {{3, 1, 0}, {1, 2, 0}}, {1, 1, 3, 2}},
        {"everything", {{0, 0, 0}, {4, 3, 0}, {2, 1, 7}}, {0, 0, 5, 4}},
    };
    for (const Case& c : cases) {
        Image now = before;
        for (const Change& d : c.changes) now.pixels[static_cast<size_t>(d.y * 5 + d.x)] = d.pixel;
        EXPECT_EQ(changed_rect(before, now), c.want) << c.what;
    }
    Image everything = before;
    for (uint32_t& p : everything.pixels) p = ~p;
    EXPECT_EQ(changed_rect(before, everything), (PixelRect{0, 0, 5, 4})) << "every pixel";
    EXPECT_EQ(changed_rect(Image(), before), (PixelRect{0, 0, 5, 4})) << "nothing sent yet";
    EXPECT_EQ(changed_rect(before, Image(3, 2)), (PixelRect{0, 0, 3, 2})) << "a new size";
}

// Drawn over the old picture, a patch keeps the unchanged pixels clear; a
// changed pixel that is not opaque would blend, so there is no such patch.
TEST(ServeSession, AnOverlayPatchHoldsOnlyChangedPixelsAndOnlyOpaqueOnes) {
    Image before(4, 3);
    for (size_t i = 0; i < before.pixels.size(); ++i) before.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);
    Image now = before;
    now.pixels[1 * 4 + 1] = 0xFF00FF00;
    now.pixels[2 * 4 + 2] = 0xFFFF0000;
    const PixelRect rect = changed_rect(before, now);
    ASSERT_EQ(rect, (PixelRect{1, 1, 2, 2}));
    const auto patch = overlay_patch(before, now, rect);
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->pixels, (std::vector<uint32_t>{0xFF00FF00, 0, 0, 0xFFFF0000}));
    for (const uint32_t translucent : {0x80400000u, 0u}) {
        now.pixels[2 * 4 + 1] = translucent;
        EXPECT_FALSE(overlay_patch(before, now, changed_rect(before, now))) << std::hex << translucent;
    }
}

TEST(ServeSession, SendingEverythingDrawsEveryGaugeEveryTick) {
    SessionOptions options;
    options.track_changes = false;
    Session s(options);
    s.take_updates();
    for (int i = 0; i < 3; ++i) {
        s.advance();
        EXPECT_EQ(pictured(s.take_updates()).size(), 9u);
    }
}

TEST(ServeSession, AnswersThatDependOnTheStateAreRefusedWithAMessage) {
    Session s(SessionOptions{});
    for (const char* path : {"/api/scenario/play", "/api/scenario/seek", "/api/record/stop"}) {
        SCOPED_TRACE(path);
        const std::string body = std::string(path) == "/api/scenario/seek" ? R"({"at": 1})" : "";
        EXPECT_THROW(s.apply(post(s, path, body)), BadRequest);
    }
    // Flaps on the way down: a scenario cannot start there.
    s.apply(post(s, "/api/press", R"({"gauge": "Flap_Lever", "x": 80, "y": 110})"));
    s.apply(post(s, "/api/release"));
    s.advance();
    s.advance();
    try {
        s.apply(post(s, "/api/record/start"));
        ADD_FAILURE() << "a recording started with the flaps down";
    } catch (const BadRequest& e) {
        EXPECT_NE(std::string(e.what()).find("flaps up"), std::string::npos) << e.what();
    }
}

// A long-running server empties the host's key-event log now and then; the
// aircraft must answer every event exactly once across it.
TEST(ServeSession, EmptyingTheHostsKeyLogLosesNoEvent) {
    SessionOptions options;
    options.key_log_trim = 10;
    Session s(options);
    s.apply(post(s, "/api/press", R"({"gauge": "Compass", "x": 60, "y": 285})"));  // +1 degree a tick while held
    for (int i = 0; i < 40; ++i) {
        s.advance();
        EXPECT_LE(s.host().key_events().size(), 2 * options.key_log_trim);
    }
    s.apply(post(s, "/api/release"));
    s.advance();
    s.advance();
    // The press, a repeat on each of the 40 ticks: 41 events, 41 degrees.
    EXPECT_EQ(s.host().token(107), 41.0);
}

// What the page did, recorded, and run again through `zephel play`'s timeline:
// the same key events at the same ticks and the same pictures every tick.
TEST(ServeSession, ARecordingReplaysToTheSameEventsAndPictures) {
    Session s(SessionOptions{});
    s.apply(post(s, "/api/token", R"({"token": "airspeed", "value": 120})"));
    s.apply(post(s, "/api/failure", R"({"key": 20, "active": true})"));
    for (int i = 0; i < 5; ++i) s.advance();
    s.apply(post(s, "/api/record/start"));

    std::vector<std::vector<Image>> seen;  // per tick, every gauge
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            s.advance();
            std::vector<Image> pictures;
            for (const Gauge& g : s.host().module().gauges) pictures.push_back(s.host().render(g));
            seen.push_back(std::move(pictures));
        }
    };
    tick(2);
    s.apply(post(s, "/api/token", R"({"token": "bank", "value": 20})"));
    s.apply(post(s, "/api/press", R"({"gauge": "UnderCarriage_Lever", "x": 80, "y": 35})"));
    s.apply(post(s, "/api/release"));
    tick(3);
    // A press let go before the next tick: one call, no repeat.
    s.apply(post(s, "/api/press", R"({"gauge": "Compass", "x": 30, "y": 285})"));
    s.apply(post(s, "/api/release"));
    tick(2);
    s.apply(post(s, "/api/press", R"({"gauge": "Compass", "x": 60, "y": 285})"));
    tick(7);
    s.apply(post(s, "/api/release"));
    s.apply(post(s, "/api/failure", R"({"key": 20, "active": false})"));
    s.apply(post(s, "/api/token", R"({"token": "height", "value": 300})"));
    tick(20);
    const nlohmann::json stopped = s.apply(post(s, "/api/record/stop"));
    const std::string key_log = stopped["key_log"];
    EXPECT_NE(key_log.find("0x10022"), std::string::npos);
    EXPECT_NE(key_log.find("0x10158 set course -1 degree, parameter 0, from Compass\n"), std::string::npos)
        << key_log;
    EXPECT_NE(key_log.find("0x10157 set course +1 degree, parameter 0, from Compass, every tick (8 times)"),
              std::string::npos)
        << key_log;

    const Scenario scenario = parse_scenario(s.recording_file(), "recorded.json");
    NativeBackend backend;
    Host host(backend);
    expect_replay_draws(host, scenario, seen);
    if (HasFatalFailure()) return;
    EXPECT_EQ(format_key_log(host.key_events(), 18.0, &host.module()), key_log);
}

// The --module file rewritten while serving: token values, failures and the
// aircraft carry over; a file that does not load leaves the running module.
TEST(ServeSession, ReloadKeepsTheStateAndABrokenModuleKeepsTheLastGoodOne) {
    const fs::path gau = fs::temp_directory_path() / ("serve-reload-" + std::to_string(::getpid()) + ".gau");
    fs::copy_file(ZEPHEL_GAU_PATH, gau, fs::copy_options::overwrite_existing);
    SessionOptions options;
    options.backend.module_path = gau.string();
    Session s(options);
    s.apply(post(s, "/api/token", R"({"token": "airspeed", "value": 150})"));
    s.apply(post(s, "/api/failure", R"({"key": 6, "active": true})"));
    s.apply(post(s, "/api/press", R"({"gauge": "UnderCarriage_Lever", "x": 80, "y": 35})"));
    s.apply(post(s, "/api/release"));
    for (int i = 0; i < 9; ++i) s.advance();  // the gear half a second on its way up
    const double gear = s.host().token(331);
    const uint64_t ticks = s.tick();

    fs::last_write_time(gau, fs::last_write_time(gau) + std::chrono::seconds(5));
    s.check_module();  // sees the change
    s.check_module();  // and that it has kept still: loads
    until_loaded(s);
    EXPECT_EQ(s.status()["module"]["reloads"], 1);
    EXPECT_EQ(s.status()["module"]["error"], "");
    EXPECT_EQ(s.host().token(61), 150.0);
    EXPECT_TRUE(s.host().failure(6));
    EXPECT_EQ(s.tick(), ticks) << "the tick count goes on";
    s.advance();
    EXPECT_LT(s.host().token(331), gear) << "the gear keeps moving up";

    { std::ofstream(gau, std::ios::binary | std::ios::trunc) << "MZ not really"; }
    fs::last_write_time(gau, fs::last_write_time(gau) + std::chrono::seconds(10));
    s.check_module();
    s.check_module();
    until_loaded(s);
    const std::string error = s.status()["module"]["error"];
    EXPECT_NE(error.find("not reloaded"), std::string::npos) << error;
    EXPECT_EQ(s.status()["module"]["reloads"], 1);
    s.apply(post(s, "/api/token", R"({"token": "height", "value": 200})"));
    s.advance();
    EXPECT_EQ(pictured(s.take_updates()).count("Radio_Altimeter"), 1u) << "the last good module still draws";
    fs::remove(gau);
}

// ---- an aircraft's panel.cfg on the screen -----------------------------------

namespace {

// A panel folder of its own, removed at the end.
struct PanelFolder {
    fs::path dir;
    explicit PanelFolder(const std::string& cfg) {
        std::string name = (fs::temp_directory_path() / "serve-panel-XXXXXX").string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp");
        dir = name;
        std::ofstream(dir / "panel.cfg", std::ios::binary) << cfg;
    }
    ~PanelFolder() { fs::remove_all(dir); }
};

// An 800 x 600 screen, two screen pixels a panel unit in every window:
//   Window00 (0, 300) 800 x 300: airspeed (0, 300) 200 x 200, another
//     module's clock (240, 300) 100 x 100, gear lever (600, 300) 200 x 200;
//   Window01 (700, 300) 100 x 150 over the lever's right half: compass
//     (700, 300) 100 x 110, background below it;
//   Window02 (0, 0) 200 x 150, hidden: compass (0, 0) 200 x 220.
const char* const kPanelCfg =
    "[Window Titles]\nWindow00=Main\nWindow01=Course\nWindow02=Popup\n\n"
    "[Window00]\nsize_mm=400,150\nwindow_size=1.0,0.5\nwindow_pos=0.0,0.5\nbackground_color=40,40,40\n"
    "gauge00=Rt_Zephel!Airspeed_Indicator, 0, 0, 100\n"
    "gauge01=Other!Clock, 120, 0, 50, 50\n"
    "gauge02=Rt_Zephel!UnderCarriage_Lever, 300, 0, 100\n\n"
    "[Window01]\nsize_mm=50,75\nwindow_size=0.125,0.25\nwindow_pos=0.875,0.5\n"
    "gauge00=Rt_Zephel!Compass, 0, 0, 50\n\n"
    "[Window02]\nsize_mm=100,75\nwindow_size=0.25,0.25\nwindow_pos=0,0\nvisible=0\n"
    "gauge00=Rt_Zephel!Compass, 0, 0, 100\n";

SessionOptions panel_options(const fs::path& dir) {
    SessionOptions options;
    options.panel = PanelSource{dir, {800, 600}, "Rt_Zephel"};
    return options;
}

std::string screen_press(int x, int y) {
    return "{\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + "}";
}

}  // namespace

TEST(ServeScreenRequests, ScreenRequestsAreCheckedAgainstTheScreenAndItsWindows) {
    PanelFacts facts = linked_facts();
    struct Case {
        const char* method;
        const char* path;
        const char* body;
        const char* message;
    };
    // Without a panel.cfg, none of them is answered.
    for (const Case& c : {Case{"POST", "/api/screen/press", R"({"x": 1, "y": 1})", "start it with --panel"},
                          Case{"POST", "/api/screen/window", R"({"window": 0, "visible": true})", "start it with --panel"},
                          Case{"GET", "/api/screen/outside.png", "", "start it with --panel"},
                          Case{"GET", "/api/screen/window/00.png", "", "start it with --panel"}}) {
        SCOPED_TRACE(c.path);
        expect_refused(facts, c.method, c.path, c.body, 400, c.message);
    }

    facts.screen = ScreenFacts{800, 600, {0, 1, 2}};
    const Case bad[] = {
        {"POST", "/api/screen/press", R"({"x": 800, "y": 0})", "covers x 0 to 799 and y 0 to 599"},
        {"POST", "/api/screen/press", R"({"x": 0, "y": -1})", "outside the screen"},
        {"POST", "/api/screen/press", R"({"x": 1.5, "y": 2})", "whole number"},
        {"POST", "/api/screen/press", R"({"x": 1, "y": 2, "gauge": "Compass"})", "unknown field \"gauge\""},
        {"POST", "/api/screen/window", R"({"window": 3, "visible": true})", "no window 3; its windows are 0, 1, 2"},
        {"POST", "/api/screen/window", R"({"window": 1, "visible": "yes"})", "true or false"},
        {"POST", "/api/screen/window", R"({"window": 1})", "missing field \"visible\""},
        {"GET", "/api/screen/window/7.png", "", "two digits at least"},
        {"GET", "/api/screen/window/0x.png", "", "two digits at least"},
        {"GET", "/api/screen/window/002.png", "", "two digits at least"},
        {"GET", "/api/screen/window/+2.png", "", "two digits at least"},
        {"GET", "/api/screen/window/02", "", "two digits at least"},
        {"GET", "/api/screen/window/99999999999.png", "", "two digits at least"},
        {"GET", "/api/screen/window/03.png", "", "no window 3"},
        {"GET", "/api/screen/window/100.png", "", "no window 100"},
        {"POST", "/api/screen/window", R"({"window": 100, "visible": true})", "no window 100"},
        {"POST", "/api/screen/window", R"({"window": 10000, "visible": true})", "from 0 to 9999"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        expect_refused(facts, c.method, c.path, c.body, 400, c.message);
    }
    const auto corner = std::get<request::ScreenPress>(std::get<Command>(parse_request("POST", "/api/screen/press", screen_press(799, 599), facts)));
    EXPECT_EQ(corner.x, 799);
    EXPECT_EQ(corner.y, 599);
    EXPECT_EQ(std::get<request::WindowPicture>(std::get<Query>(parse_request("GET", "/api/screen/window/02.png", "", facts))).window, 2);
}

// A press at a screen pixel reaches the topmost of the module's gauges
// there, at its own pixel; anything else on top takes it, and the answer
// says what.
TEST(ServeScreen, APressLandsOnTheTopmostGaugeAtItsOwnPixelOrSaysWhatTakesIt) {
    PanelFolder folder(kPanelCfg);
    Session s(panel_options(folder.dir));
    struct Case {
        int x, y;
        const char* gauge;  // null: refused
        int gx, gy;
        const char* message;
    };
    const Case cases[] = {
        {100, 400, "Airspeed_Indicator", 150, 150, nullptr},
        {680, 347, "UnderCarriage_Lever", 60, 35, nullptr},
        {750, 350, "Compass", 152, 151, nullptr},  // Window01 lies over the lever
        {799, 409, "Compass", 299, 329, nullptr},  // its last screen pixel's centre, 301 x 331 on 100 x 110
        {750, 420, nullptr, 0, 0, "falls on the background of Window01 (Course)"},
        {260, 320, nullptr, 0, 0, "Window00 (Main)'s gauge01, Other!Clock, another module's gauge"},
        {100, 100, nullptr, 0, 0, "no window of the panel covers screen pixel (100, 100)"},  // Window02 hidden
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        try {
            const nlohmann::json answer = s.apply(post(s, "/api/screen/press", screen_press(c.x, c.y)));
            s.apply(post(s, "/api/release"));
            ASSERT_NE(c.gauge, nullptr) << "pressed " << answer.dump();
            EXPECT_EQ(answer["gauge"], c.gauge);
            EXPECT_EQ(answer["x"], c.gx);
            EXPECT_EQ(answer["y"], c.gy);
        } catch (const BadRequest& e) {
            ASSERT_EQ(c.gauge, nullptr) << e.what();
            EXPECT_EQ(e.status, 400);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The lever's press sent the gear toggle, from the lever.
    const auto& events = s.host().key_events();
    ASSERT_EQ(std::count_if(events.begin(), events.end(), [](const KeyEvent& e) { return e.event == 0x10022; }), 1);

    // The page shows the hidden window: its compass takes presses there now.
    s.apply(post(s, "/api/screen/window", R"({"window": 2, "visible": true})"));
    EXPECT_EQ(s.status()["windows"]["2"], true);
    EXPECT_EQ(s.apply(post(s, "/api/screen/press", screen_press(100, 100)))["gauge"], "Compass");
}

// Only the placed gauges are drawn for the page; the layers and the
// snapshot are the screen's size, and the page learns where everything sits.
TEST(ServeScreen, OnlyPlacedGaugesAreDrawnAndTheLayersFitTheScreen) {
    PanelFolder folder(kPanelCfg);
    Session s(panel_options(folder.dir));
    EXPECT_EQ(pictured(s.full_state()), (std::set<std::string>{"Airspeed_Indicator", "Compass", "UnderCarriage_Lever"}));
    EXPECT_EQ(pictured(s.take_updates()), (std::set<std::string>{"Airspeed_Indicator", "Compass", "UnderCarriage_Lever"}));
    s.apply(post(s, "/api/token", R"({"token": "height", "value": 400})"));
    s.advance();
    EXPECT_TRUE(pictured(s.take_updates()).empty()) << "the altimeter is on no window";

    const auto size_of = [](const std::string& png) {
        // The PNG's header: width and height, big-endian, at bytes 16 and 20.
        EXPECT_EQ(png.substr(1, 3), "PNG");
        const auto be32 = [&](size_t at) {
            return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                   uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        };
        return std::pair<uint32_t, uint32_t>{be32(16), be32(20)};
    };
    EXPECT_EQ(size_of(s.screen()->outside_png()), (std::pair<uint32_t, uint32_t>{800, 600}));
    EXPECT_EQ(size_of(s.screen()->window_png(1, s.host())), (std::pair<uint32_t, uint32_t>{100, 150}));
    EXPECT_EQ(size_of(s.screen()->snapshot_png(s.host())), (std::pair<uint32_t, uint32_t>{800, 600}));

    const nlohmann::json screen = s.panel_json()["screen"];
    ASSERT_EQ(screen["windows"].size(), 3u);
    EXPECT_EQ(screen["windows"][2]["visible"], false);
    const nlohmann::json clock = screen["windows"][0]["gauges"][1];
    EXPECT_EQ(clock["gauge"], nullptr);
    EXPECT_EQ(clock["label"], "Other!Clock");
    EXPECT_EQ(screen["windows"][1]["gauges"][0]["gauge"], "Compass");
}

// A recording starts on a fresh host, and a reload brings another: the
// screen is laid out on each, so presses keep landing, and a recorded
// press is the gauge's own click, which `zephel play` replays.
TEST(ServeScreen, PressesKeepLandingOnAFreshHostAndAreRecordedAsGaugeClicks) {
    PanelFolder folder(kPanelCfg);
    Session s(panel_options(folder.dir));
    s.apply(post(s, "/api/screen/window", R"({"window": 2, "visible": true})"));
    s.apply(post(s, "/api/record/start"));
    s.advance();
    s.apply(post(s, "/api/screen/press", screen_press(680, 347)));
    s.apply(post(s, "/api/release"));
    s.advance();
    s.apply(post(s, "/api/screen/press", screen_press(100, 100)));  // still shown after the fresh start
    s.apply(post(s, "/api/release"));
    s.advance();
    const nlohmann::json stopped = s.apply(post(s, "/api/record/stop"));
    const nlohmann::json timeline = stopped["scenario"]["timeline"];
    std::vector<nlohmann::json> clicks;
    for (const auto& entry : timeline)
        if (entry.contains("click")) clicks.push_back(entry["click"]);
    ASSERT_EQ(clicks.size(), 2u) << timeline.dump();
    EXPECT_EQ(clicks[0], (nlohmann::json{{"gauge", "UnderCarriage_Lever"}, {"x", 60}, {"y", 35}, {"hold", 0.0}}));
    EXPECT_EQ(clicks[1]["gauge"], "Compass");
    EXPECT_NE(stopped["key_log"].get<std::string>().find("0x10022"), std::string::npos);
    // The panel places no slat control, so it never runs, here or in the
    // replay: the recording names the gauges on the panel.
    EXPECT_EQ(stopped["key_log"].get<std::string>().find("0x1021"), std::string::npos) << stopped["key_log"];
    EXPECT_EQ(stopped["scenario"]["panel"],
              (nlohmann::json{"UnderCarriage_Lever", "Airspeed_Indicator", "Compass"}));  // Linkage order
}

TEST(ServeScreen, APanelThatCannotBeShownStopsTheStartWithAMessage) {
    PanelFolder empty("[Window Titles]\nWindow00=Main\n");
    struct Case {
        fs::path path;
        const char* message;
    };
    for (const Case& c : {Case{empty.dir, "no [Window00] section"}, Case{empty.dir / "gone", "gone"}}) {
        SCOPED_TRACE(c.path.string());
        try {
            Session s(panel_options(c.path));
            ADD_FAILURE() << "started";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The panel.cfg edited while serving: read again once it keeps still, with
// presses landing on the new layout; an edit that gives no panel leaves
// the last one up and says why.
TEST(ServeScreen, AnEditedPanelCfgIsReadAgainAndABrokenOneKeepsTheLastPanel) {
    PanelFolder folder(kPanelCfg);
    Session s(panel_options(folder.dir));
    s.apply(post(s, "/api/token", R"({"token": "airspeed", "value": 150})"));
    const auto rewrite = [&](const std::string& text, int seconds) {
        std::ofstream(folder.dir / "panel.cfg", std::ios::binary | std::ios::trunc) << text;
        fs::last_write_time(folder.dir / "panel.cfg", fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
    };
    // The airspeed indicator moves right by 100 units; Window02 goes.
    std::string moved = kPanelCfg;
    moved.replace(moved.find("Airspeed_Indicator, 0, 0"), 24, "Airspeed_Indicator, 100, 0");
    moved.erase(moved.find("[Window02]"));
    rewrite(moved, 5);
    s.check_panel();  // sees the change
    EXPECT_EQ(s.status()["panel"]["reloads"], 0);
    s.check_panel();  // and that it has kept still: reads it
    EXPECT_EQ(s.status()["panel"]["reloads"], 1);
    EXPECT_EQ(s.facts().screen->windows, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.apply(post(s, "/api/screen/press", screen_press(300, 400)))["gauge"], "Airspeed_Indicator");
    s.apply(post(s, "/api/release"));
    EXPECT_EQ(s.host().token(61), 150.0) << "the tokens stay";
    EXPECT_EQ(pictured(s.take_updates()).count("Airspeed_Indicator"), 1u) << "the page gets the pictures anew";

    rewrite("[Window Titles]\nWindow00=Main\n", 10);
    s.check_panel();
    s.check_panel();
    const std::string error = s.status()["panel"]["error"];
    EXPECT_NE(error.find("no [Window00] section"), std::string::npos) << error;
    EXPECT_EQ(s.status()["panel"]["reloads"], 1);
    EXPECT_EQ(s.apply(post(s, "/api/screen/press", screen_press(300, 400)))["gauge"], "Airspeed_Indicator");
}

// ---- recordings that `zephel play` always runs -------------------------------

namespace {

// The recording file as `zephel play` takes it: read by the scenario reader,
// checked against the module and run to its end.
void expect_plays(const std::string& file) {
    try {
        const Scenario scenario = parse_scenario(file, "recorded.json");
        NativeBackend backend;
        Host host(backend);
        check_scenario(scenario, "recorded.json", host);
        ScenarioRunner runner(host, scenario);
        while (!runner.done()) runner.tick();
    } catch (const Failure& e) {
        ADD_FAILURE() << e.what() << "\n" << file.substr(0, 2000);
    }
}

// The request is refused with 400 and a message holding `message`.
void expect_refused(Session& s, const std::string& path, const std::string& body, const std::string& message) {
    try {
        s.apply(post(s, path, body));
        ADD_FAILURE() << path << " " << body << " was done";
    } catch (const BadRequest& e) {
        EXPECT_EQ(e.status, 400);
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
}

void ticks(Session& s, int n) {
    for (int i = 0; i < n; ++i) s.advance();
}

}  // namespace

// What a page may do while recording: an entry a scenario cannot hold is
// refused when it is made and the recording goes on; the time limits end a
// hold and the recording where a scenario ends them. Whatever happened,
// the recording left behind plays.
TEST(ServeRecording, EveryRecordingLeftBehindPlays) {
    struct Case {
        const char* what;
        bool panel;  // on kPanelCfg's screen (below), which places three gauges
        std::function<void(Session&)> act;
        std::function<void(Session&, const nlohmann::json& scenario)> check;
    };
    const Case cases[] = {
        {"a token value beyond what a scenario holds", false,
         [](Session& s) {
             ticks(s, 3);
             expect_refused(s, "/api/token", R"({"token": "airspeed", "value": 1e10})", "from -1e+09 to 1e+09");
             EXPECT_NE(s.host().token(61), 1e10) << "not done either";
             s.apply(post(s, "/api/token", R"({"token": "airspeed", "value": 100})"));
             ticks(s, 3);
         },
         [](Session&, const nlohmann::json& sc) { EXPECT_EQ(sc["timeline"].size(), 1u); }},
        {"nan and infinity, which a scenario writes as text", false,
         [](Session& s) {
             s.apply(post(s, "/api/token", R"({"token": "airspeed", "value": "nan"})"));
             s.apply(post(s, "/api/token", R"({"token": "height", "value": "-inf"})"));
             ticks(s, 2);
         },
         [](Session&, const nlohmann::json& sc) { EXPECT_EQ(sc["timeline"][0]["set"]["airspeed"], "nan"); }},
        {"a click held 61 s", false,
         [](Session& s) {
             s.apply(post(s, "/api/press", R"({"gauge": "Compass", "x": 60, "y": 285})"));
             ticks(s, 61 * 18);
             EXPECT_EQ(s.status()["held"], false) << "let go at the longest hold";
         },
         [](Session&, const nlohmann::json& sc) { EXPECT_EQ(sc["timeline"][0]["click"]["hold"], 60.0); }},
        {"601 s of recording", false,
         [](Session& s) {
             s.apply(post(s, "/api/token", R"({"token": "bank", "value": 10})"));
             ticks(s, 601 * 18);
             EXPECT_TRUE(s.status()["recording"].is_null()) << "stopped by itself";
             EXPECT_NE(s.status()["recording_note"].get<std::string>().find("600 s"), std::string::npos);
             expect_refused(s, "/api/record/stop", "", "nothing is being recorded");
         },
         [](Session&, const nlohmann::json& sc) { EXPECT_EQ(sc["duration"], 600.0); }},
        {"an entry after the last tick, then Stop", false,
         [](Session& s) {
             ticks(s, 5);
             s.apply(post(s, "/api/token", R"({"token": "bank", "value": 20})"));
         },
         nullptr},
        {"a click still held at Stop, pressed after the last tick", false,
         [](Session& s) {
             ticks(s, 4);
             s.apply(post(s, "/api/press", R"({"gauge": "Compass", "x": 60, "y": 285})"));
         },
         nullptr},
        {"a press on a gauge the panel.cfg does not place", true,
         [](Session& s) {
             s.advance();
             expect_refused(s, "/api/press", R"({"gauge": "Flap_Lever", "x": 80, "y": 110})",
                            "is not on the scenario's panel");
             s.apply(post(s, "/api/press", R"({"gauge": "Compass", "x": 60, "y": 285})"));
             s.apply(post(s, "/api/release"));
             s.advance();
         },
         [](Session&, const nlohmann::json& sc) { EXPECT_EQ(sc["timeline"].size(), 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file;
        {
            std::optional<PanelFolder> folder;
            if (c.panel) folder.emplace(kPanelCfg);
            Session s(c.panel ? panel_options(folder->dir) : SessionOptions{});
            s.apply(post(s, "/api/record/start"));
            c.act(s);
            if (!s.status()["recording"].is_null()) s.apply(post(s, "/api/record/stop"));
            file = s.recording_file();
            if (c.check) c.check(s, nlohmann::json::parse(file));
        }
        expect_plays(file);
    }
}

TEST(ServeRecording, AStartAScenarioCannotHoldIsRefusedAndChangesNothing) {
    Session s(SessionOptions{});
    s.apply(post(s, "/api/token", R"({"token": "airspeed", "value": 5e9})"));
    s.advance();
    const Host* host = &s.host();
    expect_refused(s, "/api/record/start", "", "start.airspeed");
    EXPECT_TRUE(s.status()["recording"].is_null());
    EXPECT_EQ(&s.host(), host) << "no fresh module";
    EXPECT_EQ(s.host().token(61), 5e9);
}

// A recording as large as a scenario file may be takes no more entries,
// and what it holds is still a file the reader takes.
TEST(ServeRecording, AFullRecordingRefusesFurtherEntriesAndStaysReadable) {
    const uint64_t limit = 4096;
    Recorder r({{61, 0.0}}, {}, 18.0, std::nullopt, nullptr, limit);
    int kept = 0;
    for (; kept < 1000; ++kept) {
        try {
            r.set_token(static_cast<uint64_t>(kept), 80, kept * 0.125);
        } catch (const BadRequest& e) {
            EXPECT_NE(std::string(e.what()).find("stop it and start another"), std::string::npos) << e.what();
            break;
        }
    }
    EXPECT_GT(kept, 10);
    EXPECT_LT(kept, 1000);
    const std::string text = r.scenario(static_cast<uint64_t>(kept)).dump(2) + "\n";
    EXPECT_LE(text.size(), limit);
    EXPECT_EQ(parse_scenario(text, "recorded.json").timeline.size(), static_cast<size_t>(kept));
}

// ---- reloading the module beside the session ----------------------------------

namespace {

// Opens the module as the server does, but each load after the first waits
// until the test lets it go on, and then loads or fails.
struct SlowOpener {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        bool fail = false;
        int calls = 0;
        int loading = 0, most_loading = 0;  // loads under way at once
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    std::function<std::unique_ptr<Backend>(const BackendChoice&)> opener() const {
        return [gate = gate](const BackendChoice& choice) {
            std::unique_lock lock(gate->mutex);
            ++gate->calls;
            gate->most_loading = std::max(gate->most_loading, ++gate->loading);
            gate->changed.wait(lock, [&] { return gate->open; });
            --gate->loading;
            if (gate->fail) throw std::runtime_error("a module broken on purpose");
            lock.unlock();
            return open_backend(choice);
        };
    }
    void set(bool open, bool fail = false) const {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = open;
            gate->fail = fail;
        }
        gate->changed.notify_all();
    }
    int calls() const {
        std::lock_guard lock(gate->mutex);
        return gate->calls;
    }
    int most_loading() const {
        std::lock_guard lock(gate->mutex);
        return gate->most_loading;
    }
};

// A copy of the built module, touched to look changed.
struct ModuleCopy {
    fs::path path = fs::temp_directory_path() / ("serve-slow-reload-" + std::to_string(::getpid()) + ".gau");
    int touches = 0;
    ModuleCopy() { fs::copy_file(ZEPHEL_GAU_PATH, path, fs::copy_options::overwrite_existing); }
    ~ModuleCopy() { fs::remove(path); }
    // A change that keeps still: the session starts loading it.
    void change(Session& s) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(++touches * 10));
        s.check_module();
        s.check_module();
    }
};

// Options that serve the copy, each load through the opener.
SessionOptions served_through(const ModuleCopy& gau, const SlowOpener& slow) {
    SessionOptions options;
    options.backend.module_path = gau.path.string();
    options.open_backend = slow.opener();
    return options;
}

}  // namespace

// While a new module loads, the old one serves: ticks run and requests are
// answered. Then a load that succeeds is swapped in keeping the state, one
// that fails leaves the old module with the message, and a change made
// during a load supersedes it.
TEST(ServeReload, TheOldModuleServesWhileTheNewOneLoadsAndEachOutcomeLands) {
    ModuleCopy gau;
    SlowOpener slow;
    SessionOptions options = served_through(gau, slow);
    Session s(options);
    s.apply(post(s, "/api/token", R"({"token": "airspeed", "value": 150})"));

    slow.set(false);
    gau.change(s);
    EXPECT_EQ(s.status()["module"]["loading"], true);
    const uint64_t tick = s.tick();
    for (int i = 0; i < 20; ++i) {
        s.advance();
        s.check_module();
    }
    EXPECT_EQ(s.tick(), tick + 20) << "the tick loop keeps going";
    s.apply(post(s, "/api/token", R"({"token": "height", "value": 300})"));
    EXPECT_EQ(s.status()["module"]["reloads"], 0);
    slow.set(true);
    until_loaded(s);
    EXPECT_EQ(s.status()["module"]["reloads"], 1);
    EXPECT_EQ(s.status()["module"]["error"], "");
    EXPECT_EQ(s.host().token(61), 150.0);
    EXPECT_EQ(s.host().token(614), 300.0);
    EXPECT_EQ(s.tick(), tick + 20);

    slow.set(false, true);
    gau.change(s);
    slow.set(true, true);
    until_loaded(s);
    const std::string error = s.status()["module"]["error"];
    EXPECT_NE(error.find("not reloaded"), std::string::npos) << error;
    EXPECT_NE(error.find("broken on purpose"), std::string::npos) << error;
    EXPECT_EQ(s.status()["module"]["reloads"], 1);
    s.apply(post(s, "/api/token", R"({"token": "height", "value": 100})"));
    s.advance();
    EXPECT_EQ(pictured(s.take_updates()).count("Radio_Altimeter"), 1u) << "the last good module still draws";

    slow.set(false);
    const int calls = slow.calls();
    gau.change(s);
    gau.change(s);  // a newer file while the last one loads
    slow.set(true);
    until_loaded(s);
    EXPECT_EQ(slow.calls(), calls + 2) << "the newer file was loaded after the last one";
    EXPECT_EQ(slow.most_loading(), 1) << "one load at a time";
    EXPECT_EQ(s.status()["module"]["reloads"], 2) << "and only that one swapped in";
    EXPECT_EQ(s.status()["module"]["error"], "");
}

// A load that takes longer than the reload time-out is given up: the old
// module runs on with the message, and the late result is not swapped in.
TEST(ServeReload, ALoadOverItsTimeIsGivenUpAndTheOldModuleRunsOn) {
    ModuleCopy gau;
    SlowOpener slow;
    SessionOptions options = served_through(gau, slow);
    options.reload_timeout = std::chrono::milliseconds(1);
    Session s(options);
    slow.set(false);
    gau.change(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.check_module();
    const std::string error = s.status()["module"]["error"];
    EXPECT_NE(error.find("did not load within"), std::string::npos) << error;
    s.apply(post(s, "/api/token", R"({"token": "height", "value": 100})"));
    s.advance();
    EXPECT_EQ(pictured(s.take_updates()).count("Radio_Altimeter"), 1u);
    slow.set(true);
    until_loaded(s);
    EXPECT_EQ(s.status()["module"]["reloads"], 0);
    EXPECT_EQ(s.status()["module"]["error"], error);
}

// A command that starts the aircraft afresh takes the module loaded for it
// outside the lock while the ticks went on; a module swapped in meanwhile
// makes it load again, and a load that failed is refused with its reason.
TEST(ServeReload, AFreshModuleLoadsBesideTheTicksAndIsTakenByItsCommand) {
    ModuleCopy gau;
    SlowOpener slow;
    SessionOptions options = served_through(gau, slow);
    Session s(options);
    const Command load = post(s, "/api/scenario", R"({"timeline": [{"at": 1, "set": {"airspeed": 150}}]})");
    const Command seek = post(s, "/api/scenario/seek", R"({"at": 0.5})");
    EXPECT_FALSE(s.fresh_module_wanted(post(s, "/api/token", R"({"token": "height", "value": 1})")));
    EXPECT_FALSE(s.fresh_module_wanted(seek)) << "no scenario to seek in yet";

    std::optional<Session::FreshModule> fresh = s.fresh_module_wanted(load);
    ASSERT_TRUE(fresh);
    slow.set(false);
    std::thread loading([&] { fresh->load(s); });
    while (slow.calls() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t tick = s.tick();
    for (int i = 0; i < 5; ++i) s.advance();
    s.apply(post(s, "/api/token", R"({"token": "height", "value": 300})"));
    EXPECT_EQ(s.tick(), tick + 5) << "the session goes on while the module loads";
    slow.set(true);
    loading.join();
    ASSERT_TRUE(fresh->backend) << fresh->error;
    s.apply(load, std::move(fresh));
    EXPECT_EQ(slow.calls(), 2) << "the module loaded beside was taken";
    EXPECT_TRUE(s.status()["scenario"].is_object());

    fresh = s.fresh_module_wanted(seek);
    ASSERT_TRUE(fresh);
    fresh->load(s);
    gau.change(s);
    until_loaded(s);
    ASSERT_EQ(s.status()["module"]["reloads"], 1);
    s.apply(seek, std::move(fresh));
    EXPECT_EQ(slow.calls(), 5) << "first load, the two fresh ones, the reload, and one again after it";

    fresh = s.fresh_module_wanted(seek);
    slow.set(true, true);
    fresh->load(s);
    slow.set(true);
    try {
        s.apply(seek, std::move(fresh));
        ADD_FAILURE() << "a seek on a module that failed to load went through";
    } catch (const BadRequest& e) {
        EXPECT_NE(std::string(e.what()).find("did not load again: a module broken on purpose"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(s.status()["scenario"].is_object()) << "the scenario stays loaded";
}

// ---- who may use the server ----------------------------------------------------

TEST(ServeAccess, HostOriginAndTokenDecideWhoMayAct) {
    const AccessPolicy loopback = access_policy("127.0.0.1", 8018, {}, "");
    const AccessPolicy wide = access_policy("0.0.0.0", 8018, {"bench", "192.0.2.7"}, "s3cret");
    using O = std::optional<std::string_view>;
    struct Case {
        const AccessPolicy* policy;
        const char* method;
        O host, origin, cookie, authorization, query;
        int status;
    };
    const Case cases[] = {
        {&loopback, "GET", "127.0.0.1:8018", {}, {}, {}, {}, 0},
        {&loopback, "GET", "LOCALHOST:8018", {}, {}, {}, {}, 0},
        {&loopback, "GET", "[::1]:8018", {}, {}, {}, {}, 0},
        {&loopback, "POST", "localhost:8018", "http://localhost:8018", {}, {}, {}, 0},
        {&loopback, "POST", "localhost:8018", "http://127.0.0.1:8018", {}, {}, {}, 0},
        {&loopback, "GET", "evil.example:8018", {}, {}, {}, {}, 403},  // DNS rebinding
        {&loopback, "GET", "127.0.0.1:8019", {}, {}, {}, {}, 403},
        {&loopback, "GET", "127.0.0.1", {}, {}, {}, {}, 403},
        {&loopback, "GET", {}, {}, {}, {}, {}, 403},
        {&loopback, "POST", "127.0.0.1:8018", "http://evil.example", {}, {}, {}, 403},  // a cross-site form post
        {&loopback, "POST", "127.0.0.1:8018", "null", {}, {}, {}, 403},
        {&loopback, "POST", "127.0.0.1:8018", "https://127.0.0.1:8018", {}, {}, {}, 403},
        {&loopback, "GET", "127.0.0.1:8018", "http://evil.example", {}, {}, {}, 0},  // reads are the browser's to guard
        {&wide, "GET", "bench:8018", {}, {}, {}, {}, 401},
        {&wide, "GET", "192.0.2.7:8018", {}, {}, {}, "s3cret", 0},
        {&wide, "GET", "192.0.2.7:8018", {}, "zephel_token_8018=s3cret", {}, {}, 0},
        {&wide, "GET", "192.0.2.7:8018", {}, "a=1; zephel_token_8018=s3cret; b=2", {}, {}, 0},
        {&wide, "GET", "192.0.2.7:8018", {}, "zephel_token_8017=s3cret", {}, {}, 401},  // another port's server
        {&wide, "GET", "bench:8018", {}, {}, "token s3cret", {}, 0},
        {&wide, "GET", "bench:8018", {}, {}, "Bearer s3cret", {}, 0},
        {&wide, "GET", "bench:8018", {}, {}, "Basic s3cret", {}, 401},
        {&wide, "GET", "bench:8018", {}, {}, {}, "s3cre", 403},
        {&wide, "GET", "bench:8018", {}, {}, {}, "s3crets", 403},
        {&wide, "GET", "bench:8018", {}, {}, {}, "", 403},
        {&wide, "GET", "bench:8018", {}, "zephel_token_8018=old", {}, "s3cret", 0},  // a new token over an old cookie
        {&wide, "POST", "bench:8018", "http://bench:8018", {}, "token s3cret", {}, 0},
        {&wide, "POST", "bench:8018", "http://evil.example", {}, "token s3cret", {}, 403},
        {&wide, "GET", "0.0.0.0:8018", {}, {}, {}, "s3cret", 403},
        {&wide, "GET", "evil.example:8018", {}, {}, {}, "s3cret", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " Host " + std::string(c.host.value_or("-")) + " Origin " +
                     std::string(c.origin.value_or("-")) + " Cookie " + std::string(c.cookie.value_or("-")) +
                     " Authorization " + std::string(c.authorization.value_or("-")) + " ?token=" +
                     std::string(c.query.value_or("-")));
        const AccessVerdict v = check_access(*c.policy, {c.method, c.host, c.origin, c.cookie, c.authorization, c.query});
        EXPECT_EQ(v.status, c.status) << v.message;
        EXPECT_EQ(v.message.empty(), c.status == 0) << v.message;
        EXPECT_EQ(v.set_cookie, c.status == 0 && c.query.has_value());
    }
    // The cookie the page is given holds the token, out of the page's scripts' reach.
    EXPECT_EQ(token_cookie(wide), "zephel_token_8018=s3cret; Path=/; HttpOnly; SameSite=Strict");
}

TEST(ServeAccess, TokensAreFreshAndLongAndTheURLNamesAnAddressABrowserCanOpen) {
    const std::string a = random_token(), b = random_token();
    EXPECT_EQ(a.size(), 32u);  // 128 bits
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(same_secret(a, a));
    EXPECT_FALSE(same_secret(a.substr(0, 31), a));
    EXPECT_FALSE(same_secret(a + "0", a));

    const std::vector<std::string> names{"bench", "127.0.0.1", "192.0.2.7", "::1", "2001:db8::7"};
    EXPECT_EQ(url_host("0.0.0.0", names), "192.0.2.7");
    EXPECT_EQ(url_host("::", {"bench", "::1", "2001:db8::7"}), "2001:db8::7");
    EXPECT_EQ(url_host("0.0.0.0", {"bench", "127.0.0.1"}), "bench");
    EXPECT_EQ(url_host("192.0.2.7", names), "192.0.2.7");
    // A wildcard bind answers to every name the machine has.
    const AccessPolicy wide = access_policy("::", 80, names, "t");
    for (const char* host : {"bench:80", "bench", "[2001:db8::7]:80", "192.0.2.7:80", "localhost:80"})
        EXPECT_EQ(check_access(wide, {"GET", host, {}, {}, "token t", {}}).status, 0) << host;
}

// Every stream gets every message, formatted once; a stream that stops
// reading is cut off once its backlog passes the limit, while one that reads
// stays; no more streams than allowed.
TEST(ServeEvents, AStreamThatStopsReadingIsCutOffAndTheOthersGoOn) {
    EventHub hub(3, 1000);
    const auto reading = hub.subscribe({{"status", "{}"}});
    const auto stalled = hub.subscribe({});
    ASSERT_TRUE(reading && stalled);
    EXPECT_EQ(reading->next(std::chrono::milliseconds(0)), "event: status\ndata: {}\n\n");
    const std::vector<Message> picture{{"gauge", std::string(300, 'p')}};
    for (int i = 0; i < 5; ++i) {
        hub.publish(picture);
        EXPECT_EQ(reading->next(std::chrono::milliseconds(0)), EventHub::format(picture)) << i;
    }
    EXPECT_FALSE(stalled->open()) << "over 1000 bytes behind";
    EXPECT_TRUE(reading->open());
    EXPECT_EQ(hub.streams(), 1u);

    ASSERT_TRUE(hub.subscribe({}));
    ASSERT_TRUE(hub.subscribe({}));
    EXPECT_FALSE(hub.subscribe({})) << "three at most";
    hub.close_all();
    EXPECT_FALSE(reading->open());
}

// Windows are read up to the first missing number however many there are:
// one numbered 100 is fetched, shown and hidden like Window00.
TEST(ServeScreen, AWindowNumberedFromAHundredUpWorksInEveryRoute) {
    std::string cfg;
    for (int n = 0; n <= 100; ++n)
        cfg += "[Window" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "]\nwindow_size=0.1,0.1\n" +
               (n == 100 ? "window_pos=0.5,0.5\nvisible=0\ngauge00=Rt_Zephel!Compass, 0, 0\n" : "");
    PanelFolder folder(cfg);
    Session s(panel_options(folder.dir));
    ASSERT_EQ(s.facts().screen->windows.size(), 101u);
    EXPECT_EQ(s.panel_json()["screen"]["windows"][100]["name"], "Window100");

    const auto picture = std::get<request::WindowPicture>(std::get<Query>(parse_request("GET", "/api/screen/window/100.png", "", s.facts())));
    EXPECT_EQ(picture.window, 100);
    EXPECT_EQ(s.screen()->window_png(picture.window, s.host()).substr(1, 3), "PNG");
    EXPECT_EQ(s.status()["windows"]["100"], false);
    s.apply(post(s, "/api/screen/window", R"({"window": 100, "visible": true})"));
    EXPECT_EQ(s.status()["windows"]["100"], true);
    EXPECT_EQ(s.apply(post(s, "/api/screen/press", screen_press(410, 310)))["gauge"], "Compass");
    s.apply(post(s, "/api/release"));
    s.apply(post(s, "/api/screen/window", R"({"window": 100, "visible": false})"));
    EXPECT_EQ(s.status()["windows"]["100"], false);
}

// A background the panel.cfg names that is missing when the panel is read
// is watched as well: when it comes (in any case, as Windows finds it), the
// panel is read again and shows it.
TEST(ServeScreen, AMissingBackgroundThatAppearsIsReadThen) {
    PanelFolder folder("[Window Titles]\nWindow00=Sp\xE4t\n[Window00]\nfile=later.bmp\nwindow_size=1.0,0.5\n"
                       "gauge00=Rt_Zephel!Compass, 0, 0\n");
    Session s(panel_options(folder.dir));
    const auto warnings = [&] { return s.panel_json()["screen"]["warnings"].dump(); };
    EXPECT_NE(warnings().find("'later.bmp' is not in the panel folder"), std::string::npos) << warnings();
    // The title is Windows-1252 in the file and UTF-8 on the page.
    EXPECT_EQ(s.panel_json()["screen"]["windows"][0]["name"], "Window00 (Sp\xC3\xA4t)");
    s.check_panel();
    s.check_panel();
    EXPECT_EQ(s.status()["panel"]["reloads"], 0) << "nothing changed";

    Bitmap bmp;
    bmp.width = 32;
    bmp.height = 16;
    bmp.palette[1] = 0x406080;
    bmp.pixels.assign(32 * 16, 1);
    const std::vector<uint8_t> bytes = encode_bitmap(bmp);
    std::ofstream(folder.dir / "LATER.BMP", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                    static_cast<std::streamsize>(bytes.size()));
    s.check_panel();  // sees it come
    s.check_panel();  // and keep still: reads the panel again
    EXPECT_EQ(s.status()["panel"]["reloads"], 1);
    EXPECT_EQ(warnings(), "[]");
}
