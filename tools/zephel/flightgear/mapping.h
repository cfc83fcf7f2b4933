// How FlightGear's properties meet this module's tokens and key events: the
// one table of the feed's columns (FlightGear -> tokens) and the one table
// of the command line's fields (key events -> FlightGear). The protocol
// files, the line reader, the command sender and the feed-file reader are
// all made from these two tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zephel::cli::flightgear {

// How a property's value becomes a token's value after scaling.
enum class Fit {
    None,      // as it comes
    Wrap360,   // degrees folded into 0 .. 360
    Clamp,     // held within [low, high]
};

// One column of a feed line (after the leading time column).
struct FeedColumn {
    uint32_t token;
    const char* property;  // FlightGear's property
    const char* format;    // printf format FlightGear writes it with
    double scale;          // token = property x scale, then fitted
    Fit fit;
    double low = 0, high = 0;  // for Fit::Clamp
};

// The columns in line order. Every line starts with the simulator's elapsed
// time in seconds, then one value per column.
std::span<const FeedColumn> feed_columns();
inline constexpr const char* kTimeProperty = "/sim/time/elapsed-sec";
// Fields in a feed line: the time and every column.
size_t feed_field_count();

// The token value for a property's value.
double token_value(const FeedColumn& column, double property_value);

// One field of a command line (zephel -> FlightGear). A line carries every
// field; each is added to its property (0: no change), a bool toggles on 1.
struct CommandField {
    const char* name;
    const char* property;
    const char* type;  // "bool" or "float"
    // For floats: the property's range, and whether it wraps around.
    double min = 0, max = 0;
    bool wrap = false;
};
std::span<const CommandField> command_fields();

// The line that passes a key event on to FlightGear, newline included; none
// for an event FlightGear's aircraft has no control for (the slats).
std::optional<std::string> command_line(uint32_t event);

// Protocol names: FlightGear finds them as Protocol/NAME.xml under --data.
inline constexpr const char* kFeedProtocol = "rt-zephel-feed";
inline constexpr const char* kCommandProtocol = "rt-zephel-commands";
// Lines a second FlightGear sends (the panel's tick rate) and how often it
// reads commands (often enough for a knob repeating every tick).
inline constexpr int kFeedRateHz = 18;
inline constexpr int kCommandRateHz = 40;

}  // namespace zephel::cli::flightgear
