// FlightGear's feed as the session sees it: lines read with the mapping,
// counted (lines a second over the last two seconds, seconds since the last
// line, lines skipped) and the panel's key events sent back as command
// lines. The clock is given, so tests can stand still or jump.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "tools/zephel/serve/token_feed.h"
#include "udp.h"

namespace zephel::cli::flightgear {

struct FeedPorts {
    uint16_t in = 5500;   // FlightGear's lines arrive here
    uint16_t out = 5501;  // command lines go there
};

// "IN:OUT", "IN" or "" (the defaults); throws UsageError naming `option`
// otherwise.
FeedPorts parse_feed_ports(const std::string& text, const std::string& option = "--flightgear");

// Seconds without a line after which the feed is silent.
inline constexpr double kSilentAfterSeconds = 1.0;

class FlightGearFeed final : public TokenFeed {
public:
    using Clock = std::function<double()>;  // seconds, never going back
    FlightGearFeed(FeedPorts ports, Clock clock);

    const std::vector<uint32_t>& tokens() const override { return tokens_; }
    std::optional<std::vector<TokenSetting>> take_line(std::string_view line) override;
    bool send(uint32_t event, uint32_t parameter) override;
    nlohmann::json status() const override;
    const char* name() const override { return "FlightGear"; }

    uint64_t lines() const { return lines_; }
    uint64_t skipped() const { return skipped_; }
    const std::string& last_skip_reason() const { return last_skip_; }
    uint64_t commands_sent() const { return commands_sent_; }

private:
    FeedPorts ports_;
    Clock clock_;
    std::vector<uint32_t> tokens_;
    UdpSender sender_;
    std::deque<double> recent_;  // arrival times within the rate window
    std::optional<double> last_line_at_;
    double first_line_at_ = 0;
    uint64_t lines_ = 0, skipped_ = 0, commands_sent_ = 0;
    std::string last_skip_;
    std::optional<double> last_time_;  // FlightGear's time of the last good line
};

// The steady clock in seconds.
double steady_seconds();

}  // namespace zephel::cli::flightgear
