// The session's end of a flight model's feed (serve --flightgear), or of no
// feed at all: the tokens the feed owns are refused to the page and marked
// read-only on it, its lines set those tokens on the host, and the panel's
// key events go the other way. Without a feed it owns nothing and passes
// nothing on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "token_feed.h"

namespace zephel::cli {

class FeedLink {
public:
    explicit FeedLink(std::shared_ptr<TokenFeed> feed) : feed_(std::move(feed)) {}

    bool present() const { return feed_ != nullptr; }
    const std::vector<uint32_t>& tokens() const;  // the tokens it owns (none without a feed)
    bool owns(uint32_t token) const;
    // Throws BadRequest for a token the feed sets while it runs.
    void check_settable(uint32_t token) const;

    // A line of the feed as it arrives: sets the tokens it carries on `host`,
    // unless a loaded scenario drives them (the feed waits until it is
    // closed). A line that is not one is counted by the feed and changes nothing.
    void take_line(std::string_view line, Host& host, bool scenario_loaded);
    // Passes a key event of the panel on; the log's note of where it went
    // ("" without a feed).
    std::string send(uint32_t event, uint32_t parameter);

    // Marks the tokens it owns read-only in the page's panel description.
    void mark_owned(nlohmann::json& panel) const;
    nlohmann::json status() const;  // null without a feed

private:
    std::shared_ptr<TokenFeed> feed_;
};

}  // namespace zephel::cli
