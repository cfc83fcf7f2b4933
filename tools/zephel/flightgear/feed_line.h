// One line of FlightGear's feed: the elapsed time, then one value per
// column of the mapping, separated by commas.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/zephel/tokens.h"

namespace zephel::cli::flightgear {

// Longer lines are not FlightGear's; they are refused unread.
inline constexpr size_t kMaxLineBytes = 512;

struct FeedSample {
    double time = 0;                   // FlightGear's elapsed seconds
    std::vector<TokenSetting> tokens;  // in column order
};

// The sample a line carries (a trailing CR or LF is allowed), or the reason
// it is not one: too long, the wrong number of fields, or a field that is
// not a finite number.
std::optional<FeedSample> read_feed_line(std::string_view line, std::string* why = nullptr);

}  // namespace zephel::cli::flightgear
