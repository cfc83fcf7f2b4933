/*
 * Forwards between the session and an optional TokenFeed; every method is a no-op, or yields an
 * empty value, when there is no feed.
 */
#include "feed_link.h"

#include <algorithm>

#include "recorder.h"
#include "requests.h"

namespace zephel::cli {

const std::vector<uint32_t>& FeedLink::tokens() const {
    // A static empty list, so the returned reference stays valid without a feed.
    static const std::vector<uint32_t> none;
    return feed_ ? feed_->tokens() : none;
}

bool FeedLink::owns(uint32_t token) const {
    const std::vector<uint32_t>& owned = tokens();
    return std::find(owned.begin(), owned.end(), token) != owned.end();
}

void FeedLink::check_settable(uint32_t token) const {
    if (owns(token))
        throw BadRequest(400, scenario_token_key(token) + " comes from " + feed_->name() + "'s feed while it runs");
}

void FeedLink::take_line(std::string_view line, Host& host, bool scenario_loaded) {
    if (!feed_) return;
    const auto values = feed_->take_line(line);
    // The feed still reads every line, but nothing is set when the line carried no values or a
    // scenario is loaded.
    if (!values || scenario_loaded) return;
    for (const TokenSetting& t : *values) host.set_token(t.token, t.value);
}

std::string FeedLink::send(uint32_t event, uint32_t parameter) {
    if (!feed_) return "";
    return feed_->send(event, parameter) ? std::string("sent to ") + feed_->name()
                                         : std::string("not sent: ") + feed_->name() + " has no control for it";
}

void FeedLink::mark_owned(nlohmann::json& panel) const {
    if (!feed_) return;
    for (nlohmann::json& t : panel["tokens"])
        if (owns(t["token"].get<uint32_t>())) {
            t["owned"] = true;
            t["hint"] = std::string("set by ") + feed_->name() + "'s feed";
        }
}

nlohmann::json FeedLink::status() const { return feed_ ? feed_->status() : nlohmann::json(nullptr); }

}  // namespace zephel::cli
