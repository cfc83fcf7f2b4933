// FlightGear flies the panel: its feed lines set the tokens, the levers and
// the knob send command lines back, a fed flight records and replays, and a
// captured feed file plays in `zephel play`. The feeds are files captured
// from FlightGear (feeds/), so nothing here needs FlightGear itself.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "cli_fixture.h"
#include "host/native_backend.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/flightgear/feed.h"
#include "tools/zephel/flightgear/feed_file.h"
#include "tools/zephel/flightgear/feed_line.h"
#include "tools/zephel/flightgear/mapping.h"
#include "tools/zephel/flightgear/protocol_files.h"
#include "tools/zephel/play/player.h"
#include "tools/zephel/play/scenario_runner.h"
#include "tools/zephel/serve/requests.h"
#include "tools/zephel/serve/session.h"
#include "replay_check.h"

namespace fs = std::filesystem;
using namespace zephel;
using namespace zephel::cli;
namespace fg = zephel::cli::flightgear;
using zephel_cli_test::slurp;

namespace {

// Reads a captured feed file from ZEPHEL_FEEDS into one string per line; getline drops each '\n',
// but a '\r' before it stays in the line.
std::vector<std::string> feed_lines(const std::string& name) {
    std::istringstream in(slurp(fs::path(ZEPHEL_FEEDS) / name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A feed line with the given time and property values, in column order.
std::string line_of(double time, const std::vector<double>& values) {
    // The time comes first, then each value after a comma, in the stream's default format:
    // line_of(12.5, {104.5, 3.5}) gives "12.5,104.5,3.5".
    std::ostringstream out;
    out << time;
    for (double v : values) out << "," << v;
    return out.str();
}

// A linear search over the settings. A missing token records a non-fatal failure and returns NaN,
// so an EXPECT_NEAR against it fails too rather than passing by chance.
double value_of(const std::vector<TokenSetting>& tokens, uint32_t token) {
    for (const TokenSetting& t : tokens)
        if (t.token == token) return t.value;
    ADD_FAILURE() << "no token " << token;
    return NAN;
}

// parse_request checks the request against the session's facts; std::get throws if the parse
// yields anything other than a Command, which ends the test.
Command post(Session& s, const std::string& path, const std::string& body = "") {
    return std::get<Command>(parse_request("POST", path, body, s.facts()));
}

// A session fed by FlightGear, with a clock the test moves and a UDP
// listener standing in for FlightGear's command socket.
struct FedSession {
    // The clock the feed reads through the lambda below; tests move it by hand, usually 1/18 s per
    // tick, so rates and silences are exact.
    double now = 1000.0;
    // Its port() becomes the second of FeedPorts, so the command lines the feed sends are the
    // datagrams commands() reads.
    fg::UdpReceiver flightgear{0};
    // Members are built in declaration order, so the receiver exists before the feed asks for its
    // port, and the feed exists before the session takes it.
    std::shared_ptr<fg::FlightGearFeed> feed =
        std::make_shared<fg::FlightGearFeed>(fg::FeedPorts{1, flightgear.port()}, [this] { return now; });
    // The options are built by a lambda called on the spot, because Session is given the feed only
    // through SessionOptions.
    Session session{[this] {
        SessionOptions o;
        o.feed = feed;
        return o;
    }()};

    // The command lines FlightGear would read now.
    std::vector<std::string> commands() {
        // Takes datagrams of up to 256 bytes until none arrives within 50 ms. Each call drains
        // what is pending, so one case's lines never show up in the next case.
        std::vector<std::string> got;
        while (auto d = flightgear.receive(std::chrono::milliseconds(50), 256)) got.push_back(*d);
        return got;
    }
};

}  // namespace

TEST(FlightGearMapping, EachPropertyBecomesItsTokenInTheModulesUnitsAndSigns) {
    // Property values in column order: airspeed kt, pitch, roll (right wing
    // down +), magnetic heading, heading bug, slip-skid, AGL m, gear, flaps.
    struct Case {
        std::vector<double> in;
        std::vector<std::pair<uint32_t, double>> expect;
    };
    // The c172p's ball stop is the module's stop; FlightGear's positive
    // value is a ball to the left.
    const double ball = -127.0 * 5.73 / 9.3;
    // The second and third cases check folding and clamping: 360.5 becomes 0.5, -1 becomes 359,
    // 720 and 360 become 0, gear 0.5 gives 0.5 × 16383 = 8191.5, 1.5 is held at 16383 and flaps
    // -0.1 at 0.
    const Case cases[] = {
        {{104.5, 3.5, -20.25, 300.5, 299, 0.5, 612.4, 1, 0},
         {{TOKEN_AIRSPEED_KNOTS, 104.5}, {TOKEN_PITCH, 3.5}, {TOKEN_BANK, -20.25}, {TOKEN_HEADING, 300.5},
          {TOKEN_SET_COURSE, 299}, {TOKEN_SLIP_BALL, 0.5 * ball}, {TOKEN_HEIGHT_ABOVE_GROUND, 612.4},
          {TOKEN_GEAR_POSITION, 16383}, {TOKEN_FLAP_POSITION, 0}}},
        // Headings fold into 0..360; the ball stops at its ends; positions
        // keep within 0..16383.
        {{0, -10, 30, 360.5, -1, -4, 0, 0.5, 0.25},
         {{TOKEN_HEADING, 0.5}, {TOKEN_SET_COURSE, 359}, {TOKEN_SLIP_BALL, 127}, {TOKEN_BANK, 30},
          {TOKEN_PITCH, -10}, {TOKEN_GEAR_POSITION, 8191.5}, {TOKEN_FLAP_POSITION, 4095.75}}},
        {{0, 0, 0, 720, 360, 9.99, 0, 1.5, -0.1},
         {{TOKEN_HEADING, 0}, {TOKEN_SET_COURSE, 0}, {TOKEN_SLIP_BALL, -127}, {TOKEN_GEAR_POSITION, 16383},
          {TOKEN_FLAP_POSITION, 0}}},
    };
    for (const Case& c : cases) {
        // The trailing "\r\n" shows that a line ending in CRLF still reads.
        const auto sample = fg::read_feed_line(line_of(12.5, c.in) + "\r\n");
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->time, 12.5);
        for (const auto& [token, v] : c.expect) EXPECT_NEAR(value_of(sample->tokens, token), v, 1e-9) << token;
    }
}

TEST(FlightGearMapping, KeyEventsBecomeCommandLinesAndSlatsHaveNone) {
    const std::pair<uint32_t, std::optional<std::string>> cases[] = {
        {KEY_GEAR_TOGGLE, "1,0.000000,0\n"},        {KEY_FLAPS_EXTEND_NOTCH, "0,0.333333,0\n"},
        {KEY_FLAPS_RETRACT_NOTCH, "0,-0.333333,0\n"}, {KEY_COURSE_UP, "0,0.000000,1\n"},
        {KEY_COURSE_DOWN, "0,0.000000,-1\n"},       {KEY_SLATS_DEPLOY, std::nullopt},
        {KEY_SLATS_RETRACT, std::nullopt},
    };
    // std::hex makes a failure name the event in hex.
    for (const auto& [event, line] : cases) EXPECT_EQ(fg::command_line(event), line) << std::hex << event;
}

TEST(FlightGearFeed, BadLinesAreSkippedAndCountedAndTheFeedGoesOn) {
    FedSession f;
    const std::vector<std::string> good = feed_lines("turns.csv");
    ASSERT_GT(good.size(), 100u);
    // Each regex_replace changes only the first ",field,", which is the first property column
    // after the time, to a word, NaN, nothing or a hex literal. The run of 600 ones is one
    // overlong field, and the last line holds bytes that are not text.
    const std::string bad[] = {
        "",
        "1,2,3",                                            // too few fields
        good[60] + ",7",                                     // one too many
        std::regex_replace(good[60], std::regex(",[^,]*,"), ",abc,", std::regex_constants::format_first_only),
        std::regex_replace(good[60], std::regex(",[^,]*,"), ",nan,", std::regex_constants::format_first_only),
        std::regex_replace(good[60], std::regex(",[^,]*,"), ",,", std::regex_constants::format_first_only),
        std::regex_replace(good[60], std::regex(",[^,]*,"), ",0x10,", std::regex_constants::format_first_only),
        std::string(600, '1'),                               // longer than any line
        "\x01\xff,\xfe",
    };
    // A good line first gives every token a known value, which each bad line must then leave as it
    // is. ASSERT stops at the first bad line that changed one.
    f.session.feed_line(good[50]);
    const auto expect = fg::read_feed_line(good[50]);
    for (const std::string& b : bad) {
        f.session.feed_line(b);
        for (const TokenSetting& t : expect->tokens) ASSERT_EQ(f.session.host().token(t.token), t.value) << b;
    }
    // Every bad line counts once as skipped, the empty one included.
    EXPECT_EQ(f.feed->skipped(), std::size(bad));
    f.session.feed_line(good[51]);
    const auto after = fg::read_feed_line(good[51]);
    for (const TokenSetting& t : after->tokens) EXPECT_EQ(f.session.host().token(t.token), t.value);
    const nlohmann::json st = f.session.status()["feed"];
    EXPECT_EQ(st["skipped"], std::size(bad));
    // Only good[50] and good[51] count as lines; skipped ones do not.
    EXPECT_EQ(st["lines"], 2);
}

TEST(FlightGearFeed, OwnsItsTokensAndWhenLinesStopTheValuesHoldAndItSaysSilent) {
    FedSession f;
    const std::vector<std::string> lines = feed_lines("turns.csv");
    // 36 lines in two seconds: 18 a second.
    for (int i = 0; i < 36; ++i) {
        // 36 lines, one per tick and 1/18 s apart, so the measured rate should come out near 18 a
        // second.
        f.session.feed_line(lines[200 + static_cast<size_t>(i)]);
        f.session.advance();
        f.now += 1.0 / 18;
    }
    nlohmann::json st = f.session.status()["feed"];
    EXPECT_NEAR(st["lines_per_second"].get<double>(), 18.0, 0.6);
    EXPECT_FALSE(st["silent"].get<bool>());
    const std::map<uint32_t, double> held = f.session.host().tokens();

    // The aircraft loop leaves gear, flaps and set course to the feed, and
    // the page cannot set what the feed owns.
    f.now += 5.0;
    // The clock does not move during these 90 ticks. Every token must stay at the feed's last
    // values, including those the aircraft loop would otherwise drive.
    for (int i = 0; i < 90; ++i) f.session.advance();
    EXPECT_EQ(f.session.host().tokens(), held);
    st = f.session.status()["feed"];
    EXPECT_TRUE(st["silent"].get<bool>());
    // The last line came at 1000 + 35/18; the clock then reached 1000 + 36/18 and gained 5 more,
    // so 5 + 1/18 s have passed since.
    EXPECT_NEAR(st["seconds_since_line"].get<double>(), 5.0 + 1.0 / 18, 1e-9);
    EXPECT_EQ(st["lines_per_second"].get<double>(), 0.0);
    try {
        // Setting a token the feed owns must throw BadRequest, with a message that names
        // FlightGear.
        f.session.apply(post(f.session, "/api/token", R"({"token": "airspeed", "value": 10})"));
        ADD_FAILURE() << "the page set a token the feed owns";
    } catch (const BadRequest& e) {
        EXPECT_NE(std::string(e.what()).find("FlightGear"), std::string::npos) << e.what();
    }
    for (const auto& t : f.session.panel_json()["tokens"])
        EXPECT_TRUE(t["owned"].get<bool>()) << t["name"];
}

TEST(FlightGearFeed, TheLeversAndTheKnobSendTheirCommandLinesAndTheLogSaysWhatWasNotSent) {
    FedSession f;
    // One tick before any press produces the slat automatic's events, and none of them may reach
    // the socket.
    f.session.advance();
    EXPECT_EQ(f.commands(), std::vector<std::string>{});  // the slat automatic's events are not sent
    struct Case {
        const char* gauge;
        int x, y;
        int ticks_held;
        std::vector<std::string> expect;
    };
    // Each case presses, advances ticks_held times, then releases. The held knob gives one line on
    // the press and one per tick: 1 + 3 = 4.
    const Case cases[] = {
        {"UnderCarriage_Lever", 80, 35, 0, {"1,0.000000,0\n"}},
        {"Flap_Lever", 75, 40, 0, {"0,-0.333333,0\n"}},
        {"Flap_Lever", 75, 110, 0, {"0,0.333333,0\n"}},
        {"Compass", 30, 285, 0, {"0,0.000000,-1\n"}},
        // Held: one more step every tick, as the knob repeats.
        {"Compass", 60, 285, 3, {"0,0.000000,1\n", "0,0.000000,1\n", "0,0.000000,1\n", "0,0.000000,1\n"}},
    };
    for (const Case& c : cases) {
        f.session.apply(post(f.session, "/api/press",
                             nlohmann::json{{"gauge", c.gauge}, {"x", c.x}, {"y", c.y}}.dump()));
        for (int i = 0; i < c.ticks_held; ++i) f.session.advance();
        f.session.apply(post(f.session, "/api/release"));
        // Draining after each case keeps every case's lines apart.
        EXPECT_EQ(f.commands(), c.expect) << c.gauge << " at " << c.x << "," << c.y;
    }
    // The slat automatic sends every tick; FlightGear's c172p has no slats.
    bool slat_not_sent = false, gear_sent = false;
    // Searches the log messages in the session's full state: the two slat events must carry a "not
    // sent" note, and the gear event the exact note shown.
    for (const Message& m : f.session.full_state())
        if (m.event == "log") {
            const nlohmann::json log = nlohmann::json::parse(m.data);
            for (const auto& line : log["lines"]) {
                const std::string note = line.value("note", "");
                if (line["event"] == "0x10210" || line["event"] == "0x10211")
                    slat_not_sent |= note.find("not sent") != std::string::npos;
                if (line["event"] == "0x10022") gear_sent |= note == "sent to FlightGear";
            }
        }
    EXPECT_TRUE(slat_not_sent);
    EXPECT_TRUE(gear_sent);
}

TEST(FlightGearFeedFile, TheTimeFieldPacesTheFlightAndEveryTickShowsItsLastLine) {
    const std::string text = slurp(fs::path(ZEPHEL_FEEDS) / "turns.csv");
    ASSERT_TRUE(fg::looks_like_feed(text));
    fg::FeedFileSummary sum;
    const Scenario s = fg::scenario_from_feed(text, "turns.csv", &sum);
    EXPECT_EQ(sum.skipped, 0u);
    EXPECT_TRUE(s.outside_controls);

    // Per tick, the last line whose time falls on it (leading lines at time
    // 0 are FlightGear before its flight model runs).
    std::map<int, std::vector<TokenSetting>> expect;
    std::optional<double> t0;
    double last = 0;
    for (const std::string& line : feed_lines("turns.csv")) {
        const auto sample = fg::read_feed_line(line);
        ASSERT_TRUE(sample) << line;
        // Leading lines with time 0 are passed over until the first nonzero time, which becomes
        // t0.
        if (!t0 && sample->time == 0.0) continue;
        if (!t0) t0 = sample->time;
        last = sample->time - *t0;
        // The tick is lround of the offset times 18. For example, t0 + 0.1 gives 1.8, which is
        // tick 2. A later line that rounds to the same tick replaces the earlier one.
        expect[static_cast<int>(std::lround(last * 18))] = sample->tokens;
    }
    EXPECT_NEAR(s.duration, last, 0.1);
    // With nothing skipped, each line of the file is counted either as a line or as waiting.
    EXPECT_EQ(sum.lines + sum.waiting, feed_lines("turns.csv").size());

    NativeBackend backend;
    Host host(backend);
    check_scenario(s, "turns.csv", host);
    ScenarioRunner runner(host, s);
    // At each tick that has an expected entry, the host's tokens must equal that line's values
    // exactly.
    for (int t = 0; !runner.done(); ++t) {
        runner.tick();
        if (auto it = expect.find(t); it != expect.end()) {
            for (const TokenSetting& v : it->second) ASSERT_EQ(host.token(v.token), v.value) << "tick " << t;
        }
    }
}

TEST(FlightGearFeedFile, AFileWithoutAFlightOrTooLongIsRefusedWithItsLine) {
    struct Case {
        std::string text;
        const char* message;
    };
    // A line at time 0 with nine values of 1.0; two of them hold no running clock.
    const std::string zeros = line_of(0, std::vector<double>(9, 1.0)) + "\n";
    const Case cases[] = {
        {"garbage\n", "turns.csv: holds no line of FlightGear's feed with its clock running (turns.csv:1: field 1"},
        {zeros + zeros, "holds no line"},
        {line_of(1, {100, 0, 0, 0, 0, 0, 0, 1, 0}) + "\n" + line_of(701, {100, 0, 0, 0, 0, 0, 0, 1, 0}) + "\n",
         "turns.csv:2: the flight runs past 599 s"},
    };
    for (const Case& c : cases) {
        try {
            fg::scenario_from_feed(c.text, "turns.csv");
            ADD_FAILURE() << c.text;
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A line whose time goes back (FlightGear reset) is skipped, not played.
    fg::FeedFileSummary sum;
    // Time 5 followed by 4: the second line goes back and is skipped, and the resulting timeline
    // is expected to be empty.
    const Scenario s = fg::scenario_from_feed(line_of(5, {100, 0, 0, 0, 0, 0, 0, 1, 0}) + "\n" +
                                                  line_of(4, {50, 0, 0, 0, 0, 0, 0, 1, 0}) + "\n",
                                              "reset.csv", &sum);
    EXPECT_EQ(sum.skipped, 1u);
    EXPECT_EQ(sum.first_skip, "reset.csv:2: its time goes back");
    EXPECT_TRUE(s.timeline.empty());
}

TEST(FlightGearRecording, AFedFlightRecordedInThePageReplaysToTheSamePicturesBoundedByTheTicks) {
    FedSession f;
    const std::vector<std::string> lines = feed_lines("turns.csv");
    size_t next = 300;
    auto feed_tick = [&](int lines_this_tick) {
        for (int i = 0; i < lines_this_tick; ++i) f.session.feed_line(lines.at(next++));
        f.session.advance();
        f.now += 1.0 / 18;
    };
    // One fed tick before recording starts, so the recording begins with the feed already running.
    feed_tick(1);
    f.session.apply(post(f.session, "/api/record/start"));
    std::vector<std::vector<Image>> seen;
    // Zero entries mean ticks with no new line, and threes mean several lines in one tick.
    const int pattern[] = {1, 2, 0, 1, 3, 1, 1, 0, 2};  // lines arrive unevenly between ticks
    for (int i = 0; i < 90; ++i) {
        feed_tick(pattern[i % std::size(pattern)]);
        // A press and release of the gear lever on tick 20, recorded along with the feed.
        if (i == 20) {
            f.session.apply(post(f.session, "/api/press", R"({"gauge": "UnderCarriage_Lever", "x": 80, "y": 35})"));
            f.session.apply(post(f.session, "/api/release"));
        }
        std::vector<Image> pictures;
        // Every gauge is drawn on each tick, so the replay can be compared picture by picture.
        for (const Gauge& g : f.session.host().module().gauges) pictures.push_back(f.session.host().render(g));
        seen.push_back(std::move(pictures));
    }
    const nlohmann::json stopped = f.session.apply(post(f.session, "/api/record/stop"));
    // At most one entry a tick for the feed, one for the click.
    EXPECT_LE(stopped["scenario"]["timeline"].size(), seen.size() + 1);

    // The recording is read back from its file and replayed on a fresh native host, which must
    // draw the same pictures.
    const Scenario scenario = parse_scenario(f.session.recording_file(), "recorded.json");
    EXPECT_TRUE(scenario.outside_controls);
    NativeBackend backend;
    Host host(backend);
    check_scenario(scenario, "recorded.json", host);
    expect_replay_draws(host, scenario, seen);
}

TEST(FlightGearProtocolFiles, TheFilesFollowTheMappingAndHoldNoDoubleHyphen) {
    const std::string feed = fg::feed_protocol_xml(), commands = fg::command_protocol_xml();
    std::vector<std::string> nodes;
    // The capture group takes each node's text, in file order, which must be the time property
    // followed by each feed column.
    const std::regex node("<node>([^<]*)</node>");
    for (auto it = std::sregex_iterator(feed.begin(), feed.end(), node); it != std::sregex_iterator(); ++it)
        nodes.push_back((*it)[1]);
    std::vector<std::string> expect = {fg::kTimeProperty};
    for (const fg::FeedColumn& c : fg::feed_columns()) expect.push_back(c.property);
    EXPECT_EQ(nodes, expect);
    EXPECT_NE(feed.find("<output>"), std::string::npos);
    EXPECT_NE(commands.find("<input>"), std::string::npos);
    EXPECT_EQ(commands.find("<output>"), std::string::npos);
    // Every command field is relative (0 changes nothing); the bug wraps.
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        // Searching again from at + 1 lets matches overlap, so "---" counts as two "--".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // One relative marker per command field, and exactly one field that wraps.
    EXPECT_EQ(count(commands, "<relative>true</relative>"), fg::command_fields().size());
    EXPECT_EQ(count(commands, "<wrap>true</wrap>"), 1u);
    EXPECT_EQ(count(feed + commands, "--"), 0u);
}

class FlightGearCommand : public zephel_cli_test::CliTest {};

TEST_F(FlightGearCommand, WritesBothFilesUnderProtocolAndPrintsTheOptions) {
    // The folder name holds a space. With 6000:6001, the feed goes out on 6000 and commands come
    // in on 6001.
    const auto r = zephel({"flightgear", "--protocol-dir", "fg data", "--ports", "6000:6001"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path data = fs::canonical(dir_ / "fg data");
    // The printed options use the folder's canonical path and point at both protocol names.
    EXPECT_EQ(r.out, "--data=" + data.string() + "\n--generic=socket,out,18,127.0.0.1,6000,udp,rt-zephel-feed\n"
                     "--generic=socket,in,40,127.0.0.1,6001,udp,rt-zephel-commands\n");
    EXPECT_EQ(slurp(data / "Protocol" / "rt-zephel-feed.xml"), fg::feed_protocol_xml());
    EXPECT_EQ(slurp(data / "Protocol" / "rt-zephel-commands.xml"), fg::command_protocol_xml());
    // Written again over the old files.
    EXPECT_EQ(zephel({"flightgear", "--protocol-dir", "fg data"}).status, 0);
}

TEST_F(FlightGearCommand, RefusesWhatIsNoFolderAndBadPortsLeavingNothing) {
    zephel_cli_test::spit(dir_ / "file", "x");
    // The feed file's name exists here as a folder, so writing it must fail.
    fs::create_directories(dir_ / "has/Protocol/rt-zephel-feed.xml");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Refusals of the filesystem end with status 1, bad arguments with status 2, and none prints
    // to standard output.
    const Case cases[] = {
        {{"flightgear", "--protocol-dir", "file"}, 1, "file: is a regular file, not a folder"},
        {{"flightgear", "--protocol-dir", "has"}, 1, "rt-zephel-feed.xml"},
        {{"flightgear", "--protocol-dir", "new", "--ports", "5500:5500"}, 2, "the two ports must differ"},
        {{"flightgear", "--protocol-dir", "new", "--ports", "0:1"}, 2, "expected IN:OUT"},
        {{"flightgear"}, 2, "--protocol-dir is required"},
    };
    for (const Case& c : cases) {
        const auto r = zephel(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // None of the refusals created anything, not even the folder "new".
    EXPECT_EQ(files(), (std::set<std::string>{"file", "has"}));
    EXPECT_EQ(files_in(dir_ / "has/Protocol"), std::set<std::string>{"rt-zephel-feed.xml"});
}

TEST_F(FlightGearCommand, PlayTurnsACapturedFeedFileIntoFramesWarningOfLinesSkipped) {
    // The first ten seconds of the captured flight, and a line that is not one.
    std::string text;
    // Keeps every line whose time is at most 10, the leading lines at time 0 included, then
    // appends one line that does not parse.
    for (const std::string& line : feed_lines("turns.csv"))
        if (fg::read_feed_line(line)->time <= 10) text += line + "\n";
    zephel_cli_test::spit(dir_ / "flight.csv", text + "not a line\n");
    const auto r = zephel({"play", "flight.csv", "-o", "flight.gif", "--frames", "frames", "--scale", "0.25"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("FlightGear flight: "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("1 line of the feed file skipped; the first: flight.csv:"), std::string::npos) << r.err;
    std::smatch frames;
    ASSERT_TRUE(std::regex_search(r.out, frames, std::regex(R"(, (\d+) frames )"))) << r.out;
    // Frames are counted from the printed summary; there should be more than 70.
    EXPECT_GT(std::stoul(frames[1]), 70u);  // nine a second over about nine seconds
    // The frames folder must hold one file per frame the summary reports.
    EXPECT_EQ(files_in(dir_ / "frames").size(), std::stoul(frames[1]));
}
