/*
 * Parses one comma-separated feed line into FlightGear's time plus one token value per mapping
 * column, converting each raw number with token_value. Every failure goes through a single refusal
 * path that fills the optional reason and returns nothing.
 */
#include "feed_line.h"

#include <cmath>

#include "mapping.h"

namespace zephel::cli::flightgear {

std::optional<FeedSample> read_feed_line(std::string_view line, std::string* why) {
    auto refuse = [&](std::string reason) -> std::optional<FeedSample> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    // The length check comes before trimming, so a trailing CR or LF counts toward the limit.
    if (line.size() > kMaxLineBytes) return refuse("longer than " + std::to_string(kMaxLineBytes) + " bytes");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    std::vector<double> values;
    for (size_t start = 0;;) {
        const size_t comma = line.find(',', start);
        std::string_view field = line.substr(start, comma == std::string_view::npos ? line.npos : comma - start);
        while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
        while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
        const std::optional<double> v = parse_number(field);
        // NaN and infinities are refused along with unparsable text, using the 1-based field
        // number; e.g. a failing third field reports "field 3".
        if (!v || !std::isfinite(*v))
            return refuse("field " + std::to_string(values.size() + 1) + " is not a number");
        values.push_back(*v);
        // Reading stops once one field too many is in hand, so a long line is not parsed to its
        // end, and the count check below reports "more".
        if (values.size() > feed_field_count()) break;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (values.size() != feed_field_count())
        return refuse("expected " + std::to_string(feed_field_count()) + " fields, found " +
                      (values.size() > feed_field_count() ? "more" : std::to_string(values.size())));

    FeedSample s;
    s.time = values[0];
    const auto columns = feed_columns();
    for (size_t i = 0; i < columns.size(); ++i)
        s.tokens.push_back({columns[i].token, token_value(columns[i], values[i + 1])});
    return s;
}

}  // namespace zephel::cli::flightgear
