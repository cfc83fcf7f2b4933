// Scenario files: a timeline of token values, failures and clicks that
// `zephel play` runs through the aircraft loop.
//
//   {
//     "name": "gear up",                 optional caption
//     "ticks_per_second": 18,            update ticks per second (1..100)
//     "frames_per_second": 9,            animation frames per second (1..50, at most
//                                        the tick rate; default 9 or the tick rate)
//     "duration": 6,                     seconds, at most 600; default: last entry + 1 s
//     "gauges": ["UnderCarriage_Lever"], gauges drawn, each once; default: all
//     "panel": ["UnderCarriage_Lever"],  gauges on the panel, which run, each once;
//                                        default: all (the rest keep their pictures
//                                        and send nothing, as unplaced gauges);
//                                        without "gauges", these are drawn
//     "outside_controls": false,         true: gear, flaps and set course are set by
//                                        "start" and "set" (a flight model outside moved
//                                        them), not by the aircraft loop
//     "start": {"airspeed": 140},        token values before the first tick (a value
//                                        may be "nan", "inf" or "-inf")
//     "timeline": [
//       {"at": 1, "click": {"gauge": "UnderCarriage_Lever", "x": 80, "y": 35}},
//       {"at": 2, "ramp": {"height": {"to": 300, "over": 3}}},
//       {"at": 2, "set": {"bank": 15}, "note": "turn"},
//       {"at": 3, "fail": [8]}, {"at": 4, "repair": [8]}
//     ]
//   }
//
// Tokens are named by number ("61") or by the short names of tokens.h.
// The reader checks everything it can without the module; gauge names and
// click positions are checked against the module's gauges by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/simulator.h"
#include "tools/zephel/tokens.h"

namespace zephel::cli {

// The time limits of a scenario, which the reader enforces and which
// `zephel serve`'s recorder keeps to as it records (it stops at the length
// and lets go of a click at the hold).
constexpr double kMaxScenarioSeconds = 600.0;   // the duration, and every entry's time
constexpr double kMaxClickHoldSeconds = 60.0;   // a click's hold

struct ScenarioClick {
    std::string gauge;
    int x = 0;
    int y = 0;
    double hold = 0.0;  // seconds the button stays down; 0 = a single click
};

struct ScenarioRamp {
    uint32_t token;
    double to;
    double over;  // seconds, > 0
};

struct ScenarioEntry {
    std::string where;  // "timeline[3]", for messages
    double at = 0.0;    // seconds from the start
    std::vector<TokenSetting> set;
    std::vector<ScenarioRamp> ramps;
    std::vector<uint32_t> fail;
    std::vector<uint32_t> repair;
    std::optional<ScenarioClick> click;
    std::string note;
};

struct Scenario {
    std::string name;
    double ticks_per_second = GAUGE_UPDATE_RATE_HZ;
    double frames_per_second = 9.0;
    double duration = 0.0;
    std::vector<std::string> gauges;  // empty: every gauge
    std::optional<std::vector<std::string>> panel;  // the gauges that run; none given: every gauge
    bool outside_controls = false;  // gear, flaps and set course come from start and set
    std::vector<TokenSetting> start;
    std::vector<ScenarioEntry> timeline;  // in time order (stable for equal times)

    int tick_count() const;                 // ticks to run
    int tick_of(double seconds) const;      // the tick at which a time falls (never past the last)
};

// Reads a scenario from its text; `source` names it in messages. Throws
// Failure with one message: "<source>:<line>:<column>: ..." for JSON syntax,
// "<source>: <path>: ..." for a field that is unknown, missing or wrong.
Scenario parse_scenario(std::string_view text, const std::string& source);

// The file's text: a regular file of at most kMaxScenarioBytes; anything
// else is a Failure naming it and what it is.
std::string read_scenario_text(const std::string& path);
// The same file, read as a scenario.
Scenario read_scenario_file(const std::string& path);

}  // namespace zephel::cli
