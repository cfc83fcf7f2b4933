#include "mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/simulator.h"
#include "tools/zephel/token_facts.h"

namespace zephel::cli::flightgear {

namespace {

// The c172p's ball moves 5.73 degrees per unit of FlightGear's slip-skid
// value and stops at 9.3 degrees: its stop is this module's stop, 127.
// FlightGear's value is the lateral specific force (right positive), which
// puts the ball to the left: the module's ball is positive to the right.
constexpr double kBallStopUnits = 9.3 / 5.73;
constexpr double kBallPerUnit = -127.0 / kBallStopUnits;

constexpr FeedColumn kFeed[] = {
    {TOKEN_AIRSPEED_KNOTS, "/instrumentation/airspeed-indicator/indicated-speed-kt", "%.2f", 1.0, Fit::None},
    {TOKEN_PITCH, "/orientation/pitch-deg", "%.3f", 1.0, Fit::None},
    {TOKEN_BANK, "/orientation/roll-deg", "%.3f", 1.0, Fit::None},
    {TOKEN_HEADING, "/orientation/heading-magnetic-deg", "%.3f", 1.0, Fit::Wrap360},
    {TOKEN_SET_COURSE, "/autopilot/settings/heading-bug-deg", "%.2f", 1.0, Fit::Wrap360},
    {TOKEN_SLIP_BALL, "/instrumentation/slip-skid-ball/indicated-slip-skid", "%.4f", kBallPerUnit, Fit::Clamp,
     -127, 127},
    {TOKEN_HEIGHT_ABOVE_GROUND, "/position/altitude-agl-m", "%.2f", 1.0, Fit::None},
    {TOKEN_GEAR_POSITION, "/gear/gear[0]/position-norm", "%.4f", POSITION_FULLY_DOWN, Fit::Clamp, 0,
     POSITION_FULLY_DOWN},
    {TOKEN_FLAP_POSITION, "/surface-positions/flap-pos-norm", "%.4f", POSITION_FULLY_DOWN, Fit::Clamp, 0,
     POSITION_FULLY_DOWN},
};

// Every column feeds a row of the token table: its name is what a recorded
// flight and the page call it.
constexpr bool feeds_named_tokens() {
    for (const FeedColumn& c : kFeed) {
        bool named = false;
        for (const TokenFact& f : kTokenFacts) named = named || f.token == c.token;
        if (!named) return false;
    }
    return true;
}
static_assert(feeds_named_tokens(), "a feed column for a token the token table does not hold");

// The c172p's flaps move in thirds: one notch of the lever is a third.
constexpr double kFlapNotch = 1.0 / 3.0;

constexpr CommandField kCommands[] = {
    {"gear toggle", "/controls/gear/gear-down-command", "bool"},
    {"flaps notch", "/controls/flight/flaps", "float", 0.0, 1.0, false},
    {"heading bug step", "/autopilot/settings/heading-bug-deg", "float", 0.0, 360.0, true},
};

}  // namespace

std::span<const FeedColumn> feed_columns() { return kFeed; }
size_t feed_field_count() { return 1 + std::size(kFeed); }

double token_value(const FeedColumn& column, double property_value) {
    const double v = property_value * column.scale;
    switch (column.fit) {
        case Fit::Wrap360: {
            const double w = std::fmod(v, 360.0);
            return w < 0 ? w + 360.0 : w;
        }
        case Fit::Clamp: return std::clamp(v, column.low, column.high);
        case Fit::None: break;
    }
    return v;
}

std::span<const CommandField> command_fields() { return kCommands; }

std::optional<std::string> command_line(uint32_t event) {
    double gear = 0, flaps = 0, bug = 0;
    switch (event) {
        case KEY_GEAR_TOGGLE: gear = 1; break;
        case KEY_FLAPS_EXTEND_NOTCH: flaps = kFlapNotch; break;
        case KEY_FLAPS_RETRACT_NOTCH: flaps = -kFlapNotch; break;
        case KEY_COURSE_UP: bug = 1; break;
        case KEY_COURSE_DOWN: bug = -1; break;
        default: return std::nullopt;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%d,%.6f,%g\n", static_cast<int>(gear), flaps, bug);
    return std::string(line);
}

}  // namespace zephel::cli::flightgear
