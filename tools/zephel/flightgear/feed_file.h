// A captured feed file (the lines FlightGear writes with
// --generic=file,out,18,FILE,rt-zephel-feed) as a scenario that `zephel
// play` runs: each line's time field places it on the timeline, so the
// flight plays at the pace it was flown.
#pragma once

#include <string>
#include <string_view>

#include "tools/zephel/play/scenario.h"

namespace zephel::cli::flightgear {

// Whether a play input is a feed file rather than a scenario (a scenario is
// a JSON object, so starts with '{').
bool looks_like_feed(std::string_view text);

struct FeedFileSummary {
    size_t lines = 0;          // lines used
    size_t skipped = 0;        // not feed lines, or their time went back
    size_t waiting = 0;        // leading lines at time 0: the flight model not running yet
    std::string first_skip;    // "FILE:LINE: why", for the warning
};

// The scenario: the first line's values as the start, then per update tick
// the tokens that changed by the last line within it. Gear, flaps and set
// course come from the lines (outside_controls). Throws Failure when no line
// is usable or the flight is longer than a scenario may be.
Scenario scenario_from_feed(std::string_view text, const std::string& source, FeedFileSummary* summary = nullptr);

}  // namespace zephel::cli::flightgear
