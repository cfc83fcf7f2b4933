#include "tokens.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tools/zephel/output/errors.h"
#include "frame/simulator.h"

namespace zephel::cli {

const std::vector<TokenName>& known_tokens() {
    static const std::vector<TokenName> tokens = {
        {TOKEN_AIRSPEED_KNOTS, "airspeed", "knots"},
        {TOKEN_SLIP_BALL, "slip", "ball position, -127 to 127"},
        {TOKEN_PITCH, "pitch", "degrees, nose up positive"},
        {TOKEN_BANK, "bank", "degrees, right wing down positive"},
        {TOKEN_HEADING, "heading", "degrees"},
        {TOKEN_SET_COURSE, "course", "degrees, set course"},
        {TOKEN_FLAP_POSITION, "flaps", "0 up to 16383 down"},
        {TOKEN_GEAR_POSITION, "gear", "0 up to 16383 down"},
        {TOKEN_HEIGHT_ABOVE_GROUND, "height", "metres above ground"},
    };
    return tokens;
}

std::optional<double> parse_special_number(std::string_view text) {
    if (text.size() > 9) return std::nullopt;  // longer than "+infinity"
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    std::string word(text);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    double v = 0;
    if (word == "nan") v = std::numeric_limits<double>::quiet_NaN();
    else if (word == "inf" || word == "infinity") v = std::numeric_limits<double>::infinity();
    else return std::nullopt;
    return std::copysign(v, negative ? -1.0 : 1.0);  // "-nan" keeps its sign, as strtod gives it
}

std::optional<double> parse_number(std::string_view text) {
    if (const auto special = parse_special_number(text)) return special;
    if (text.empty() || text.size() > 64) return std::nullopt;
    // strtod also reads hexadecimal floats, NaN payloads and leading blanks;
    // a plain decimal number is what the help promises.
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<uint32_t> token_from_text(std::string_view text) {
    for (const TokenName& t : known_tokens())
        if (text == t.name) return t.token;
    uint32_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty() || n == 0) return std::nullopt;
    return n;
}

std::string token_label(uint32_t token) {
    for (const TokenName& t : known_tokens())
        if (t.token == token) return std::to_string(token) + " (" + t.name + ", " + t.unit + ")";
    return std::to_string(token);
}

namespace {

std::string token_names_hint() {
    std::string s;
    for (const TokenName& t : known_tokens()) {
        if (!s.empty()) s += ", ";
        s += t.name;
    }
    return s;
}

}  // namespace

TokenSetting parse_setting(std::string_view text, std::string_view what) {
    const std::string shown(text);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        throw UsageError(std::string(what) + " '" + shown +
                         "': expected TOKEN=VALUE, e.g. 61=120 or airspeed=120");
    const auto token = token_from_text(text.substr(0, eq));
    if (!token)
        throw UsageError(std::string(what) + " '" + shown + "': '" + std::string(text.substr(0, eq)) +
                         "' is not a token; give a token number (e.g. 61) or one of " + token_names_hint());
    const auto value = parse_number(text.substr(eq + 1));
    if (!value)
        throw UsageError(std::string(what) + " '" + shown + "': '" + std::string(text.substr(eq + 1)) +
                         "' is not a number; expected a decimal value such as 120 or -3.5, or nan, inf or -inf "
                         "(any case, or Infinity)");
    return {*token, *value};
}

uint32_t parse_failure_key(std::string_view text, std::string_view what) {
    uint32_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || n == 0)
        throw UsageError(std::string(what) + " '" + std::string(text) +
                         "': expected a failure key, a positive whole number such as 8");
    return n;
}

}  // namespace zephel::cli
