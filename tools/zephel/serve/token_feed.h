// A source outside the page that drives some tokens as it sends lines (a
// flight model's feed), and takes the panel's key events the other way.
// While a session has one, those tokens are its: the page shows them
// read-only and the aircraft loop leaves the controls to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/zephel/tokens.h"

namespace zephel::cli {

class TokenFeed {
public:
    virtual ~TokenFeed() = default;

    // The tokens its lines carry.
    virtual const std::vector<uint32_t>& tokens() const = 0;
    // One line as it arrived: the token values it carries, or nothing when
    // the line is not one (it is counted as skipped).
    virtual std::optional<std::vector<TokenSetting>> take_line(std::string_view line) = 0;
    // Passes a key event of the panel on; false when the other side has no
    // control for it.
    virtual bool send(uint32_t event, uint32_t parameter) = 0;
    // What the page shows: the source, lines per second, seconds since the
    // last line, lines skipped, and whether it has gone silent.
    virtual nlohmann::json status() const = 0;
    // The page's name for where the values come from ("FlightGear").
    virtual const char* name() const = 0;
};

}  // namespace zephel::cli
