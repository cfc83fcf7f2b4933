/*
 * Reads tokens, token values and failure keys typed as text. Names resolve through the
 * token_facts.h table before numbers are tried. parse_setting splits TOKEN=VALUE, combines
 * token_from_text with parse_number, and turns any rejection into a UsageError naming the
 * argument. parse_number tries the NaN and infinity spellings first, since its character filter
 * rejects every letter but e.
 */
#include "tokens.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tools/zephel/output/errors.h"
#include "tools/zephel/token_facts.h"

namespace zephel::cli {

std::optional<double> parse_special_number(std::string_view text) {
    // The cap bounds the lowercase copy; "+infinity", at 9 characters, is the longest spelling
    // accepted.
    if (text.size() > 9) return std::nullopt;  // longer than "+infinity"
    const bool negative = !text.empty() && text[0] == '-';
    // Only one sign is dropped, so "--inf" leaves "-inf" and fails the match. An empty text gives
    // an empty word and nullopt.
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
    // Empty text arrives here after the special reader returned nullopt for it.
    if (text.empty() || text.size() > 64) return std::nullopt;
    // strtod also reads hexadecimal floats, NaN payloads and leading blanks;
    // a plain decimal number is what the help promises.
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    // strtod needs a terminated string, so the view is copied.
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The filter lets through strings such as "1-2" or "e5"; requiring strtod to stop at the very
    // end rejects them. A decimal beyond range, such as 1e999, comes back infinite and is refused.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<uint32_t> token_from_text(std::string_view text) {
    // A name is tried before any number parse; no name in the table is made of digits.
    if (const TokenFact* f = token_fact(text)) return f->token;
    uint32_t n = 0;
    // from_chars into uint32_t rejects a sign, any leftover character, and values above 4294967295
    // (result_out_of_range). Zero is refused as no token.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty() || n == 0) return std::nullopt;
    return n;
}

std::string token_label(uint32_t token) {
    if (const TokenFact* f = token_fact(token)) return std::to_string(token) + " (" + f->name + ", " + f->unit + ")";
    return std::to_string(token);
}

std::string token_names() {
    std::string s;
    for (const TokenFact& f : kTokenFacts) {
        if (!s.empty()) s += ", ";
        s += f.name;
    }
    return s;
}

TokenSetting parse_setting(std::string_view text, std::string_view what) {
    const std::string shown(text);
    // The split is at the first '=', so "61=1=2" offers "1=2" as the value, which fails as not a
    // number.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        throw UsageError(std::string(what) + " '" + shown +
                         "': expected TOKEN=VALUE, e.g. 61=120 or airspeed=120");
    // An empty token side, as in "=5", fails here. Messages quote the whole argument and the
    // offending part.
    const auto token = token_from_text(text.substr(0, eq));
    if (!token)
        throw UsageError(std::string(what) + " '" + shown + "': '" + std::string(text.substr(0, eq)) +
                         "' is not a token; give a token number (e.g. 61) or one of " + token_names());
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
    // Same decimal rules as a token number, but without name lookup: "08" gives 8, while "+8" and
    // "8 " are rejected.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || n == 0)
        throw UsageError(std::string(what) + " '" + std::string(text) +
                         "': expected a failure key, a positive whole number such as 8");
    return n;
}

}  // namespace zephel::cli
