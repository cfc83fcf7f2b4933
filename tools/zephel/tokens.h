// Tokens typed as text: a number or a short name, the parsing of TOKEN=VALUE
// and failure-key arguments, and of token values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephel::cli {

// "61" or "airspeed" -> 61 (names from token_facts.h); nullopt for anything else.
std::optional<uint32_t> token_from_text(std::string_view text);
std::string token_label(uint32_t token);  // "61 (airspeed, knots)" or "123"
std::string token_names();                // "airspeed, slip, ...", for messages

struct TokenSetting {
    uint32_t token;
    double value;
};

// Parses TOKEN=VALUE; throws UsageError naming `what` (e.g. "--set") on a
// malformed argument.
TokenSetting parse_setting(std::string_view text, std::string_view what);
// Parses a failure key: a positive decimal number.
uint32_t parse_failure_key(std::string_view text, std::string_view what);

// The one reader of a token value typed as text: a decimal number with
// nothing left over, or NaN or an infinity spelt as strtod reads them, in
// any case and with an optional sign ("nan", "NaN", "inf", "-INF",
// "+Infinity"; a token may hold them, the module's callbacks say what they
// mean); nullopt otherwise, and for hexadecimal floats, NaN payloads
// ("nan(1)"), blanks and decimals beyond a double's range.
std::optional<double> parse_number(std::string_view text);
// Just NaN or an infinity, spelt as above (a scenario's strings).
std::optional<double> parse_special_number(std::string_view text);

}  // namespace zephel::cli
