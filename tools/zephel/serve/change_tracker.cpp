/*
 * Decides what the serve page must be sent after each tick. ChangeTracker remembers, per gauge,
 * the last picture, the states it was drawn from and its cached PNG, and also the last token
 * values and status key sent. take compares the panel now against that memory and emits picture
 * messages only for changed rectangles, a log message for queued lines, a tokens message when any
 * value's bits changed, and a status message when it changed or after 9 ticks; full sends
 * everything at once. restart sizes the per-gauge memory that take and full walk.
 */
#include "change_tracker.h"

#include <algorithm>
#include <bit>
#include <chrono>

#include "host/png.h"
#include "recorder.h"
#include "tools/zephel/panelcfg/screen.h"

namespace zephel::cli {

namespace {

using nlohmann::json;

// Base64 needs no escaping inside a JSON string: it is written straight
// into the message.
void append_base64(std::string& out, const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4 + 16);
    size_t i = 0;
    // Each whole 3-byte group becomes 4 digits; a 1-byte tail gives 2 digits and "==", a 2-byte
    // tail 3 digits and "=": "Ma" becomes "TWE=".
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        const char quad[4] = {digits[n >> 18 & 63], digits[n >> 12 & 63], digits[n >> 6 & 63], digits[n & 63]};
        out.append(quad, 4);
    }
    if (i < bytes.size()) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += '=';
    }
}

Message message(const char* event, const json& data) {
    // The replace handler turns invalid UTF-8, as in a gauge name, into replacement characters
    // instead of throwing.
    return {event, data.dump(-1, ' ', false, json::error_handler_t::replace)};
}

json token_values(const Host& host) {
    json values = json::object();
    // Token numbers become string keys because JSON object keys must be strings.
    for (const auto& [t, v] : host.tokens()) values[std::to_string(t)] = token_value_json(v);
    return values;
}

// NaN never equals itself: token values are compared bit for bit.
bool same_bits(const std::map<uint32_t, double>& a, const std::map<uint32_t, double>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && std::bit_cast<uint64_t>(x.second) == std::bit_cast<uint64_t>(y.second);
    });
}

// The status without what moves on its own (the clocks, the feed's counts),
// which go out with the periodic status.
std::string status_key(json status) {
    // Removing the moving fields leaves a key that changes only when something else in the status
    // does.
    status.erase("tick");
    status.erase("time");
    if (status.contains("scenario") && status["scenario"].is_object()) status["scenario"].erase("time");
    if (status["feed"].is_object())
        for (const char* k : {"seconds_since_line", "lines_per_second", "lines", "flightgear_time", "commands_sent"})
            status["feed"].erase(k);
    return status.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

double epoch_ms() {
    using namespace std::chrono;
    // Wall-clock milliseconds since the epoch, as a double so fractions of a millisecond survive.
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void ChangeTracker::restart(size_t gauges) {
    gauges_.assign(gauges, Sent{});
    // Marking tokens unsent makes the next take send every token value even if they equal the last
    // ones.
    tokens_sent_ = false;
}

void ChangeTracker::redraw_all() {
    // A dirty gauge is redrawn in take even when its states match, and is compared against an
    // empty picture instead of its old one.
    for (Sent& s : gauges_) s.dirty = true;
}

// Lines are keyed by run id, so several updates to one run before the next take go out as one
// line.
void ChangeTracker::log_line(const LogRun& run) { log_lines_[run.id] = KeyLog::to_json(run, GAUGE_UPDATE_RATE_HZ); }

void ChangeTracker::draw(Host& host, size_t gauge) {
    Sent& s = gauges_.at(gauge);
    s.picture = host.render(host.module().gauges.at(gauge));
    s.drawn = true;
    s.blank = draws_nothing(s.picture);
    // A new drawing drops the cached PNG, so whole_png encodes it again.
    s.png.clear();
}

const std::string& ChangeTracker::whole_png(size_t gauge) {
    Sent& s = gauges_[gauge];
    // The PNG is encoded lazily and kept; a picture with no pixels gives an empty string.
    if (s.png.empty() && s.picture.width > 0 && s.picture.height > 0)
        s.png = encode_png(rows_of(s.picture), PngEffort::Fastest);
    return s.png;
}

const std::string& ChangeTracker::picture(Host& host, size_t gauge) {
    if (!gauges_.at(gauge).drawn) draw(host, gauge);
    return whole_png(gauge);
}

// The rectangle's place in the picture, the picture's size, whether it is
// drawn over the old picture (overlay_patch) or replaces it, and the times
// the page splits its wait by: when the tick began and when this was ready.
Message ChangeTracker::picture_message(const PanelNow& now, size_t gauge, const PixelRect& rect, bool over,
                                       const std::string& png) const {
    const Sent& s = gauges_[gauge];
    std::string data = json{{"gauge", now.facts.gauges[gauge].name},
                            {"tick", now.tick},
                            {"width", s.picture.width},
                            {"height", s.picture.height},
                            {"x", rect.x},
                            {"y", rect.y},
                            {"w", rect.width},
                            {"h", rect.height},
                            {"over", over},
                            {"blank", s.blank},
                            {"ticked", now.ticked_at_ms},
                            {"sent", epoch_ms()}}
                           .dump(-1, ' ', false, json::error_handler_t::replace);
    // The PNG is spliced in after dumping instead of going through a json value: the closing brace
    // is cut, the png field appended and the brace put back.
    data.pop_back();  // the closing brace
    data += R"(,"png":")";
    append_base64(data, png);
    data += "\"}";
    return {"gauge", std::move(data)};
}

std::vector<Message> ChangeTracker::take(const PanelNow& now) {
    std::vector<Message> out;
    for (size_t g = 0; g < gauges_.size(); ++g) {
        if (!now.shown[g]) continue;
        const auto& states = now.host.states(now.host.module().gauges[g]);
        if (!states.empty() && !states.front().valid) continue;  // not updated yet: keep the old picture
        Sent& sent = gauges_[g];
        // A clean gauge whose states draw the same as last time is skipped without drawing.
        if (!sent.dirty && draws_same(states, sent.states)) continue;
        const Image before = sent.dirty ? Image() : std::move(sent.picture);
        draw(now.host, g);
        sent.states = states;
        sent.dirty = false;
        const PixelRect rect = changed_rect(before, sent.picture);
        if (rect.empty()) continue;  // drawn differently, looks the same
        const Image& picture = sent.picture;
        // A size change sends the whole picture; otherwise an overlay patch, when overlay_patch
        // gives one, is drawn over the old picture; failing that, the changed rectangle of the new
        // picture replaces that part.
        if (before.width != picture.width || before.height != picture.height) {
            out.push_back(picture_message(now, g, rect, false, whole_png(g)));
        } else if (const auto patch = overlay_patch(before, picture, rect)) {
            out.push_back(picture_message(now, g, rect, true, encode_png(rows_of(*patch), PngEffort::Sparse)));
        } else {
            // The part starts at the rectangle's top-left pixel and keeps the picture's row
            // stride: rect at (10, 4) in a 100-wide picture starts at pixel 4 * 100 + 10 = 410,
            // each row 100 pixels further.
            const PixelRows part{picture.pixels.data() + static_cast<size_t>(rect.y) * static_cast<size_t>(picture.width) +
                                     static_cast<size_t>(rect.x),
                                 rect.width, rect.height, static_cast<size_t>(picture.width)};
            out.push_back(picture_message(now, g, rect, false, encode_png(part, PngEffort::Fastest)));
        }
    }
    if (!log_lines_.empty()) {
        json lines = json::array();
        for (auto& [id, line] : log_lines_) lines.push_back(std::move(line));
        log_lines_.clear();
        out.push_back(message("log", {{"lines", lines}}));
    }
    // The first take after restart always sends tokens; after that only a change in some value's
    // bits does.
    if (!tokens_sent_ || !same_bits(now.host.tokens(), tokens_)) {
        tokens_ = now.host.tokens();
        tokens_sent_ = true;
        out.push_back(message("tokens", {{"values", token_values(now.host)}}));
    }
    std::string key = status_key(now.status);
    // Status goes out when its key changes, at least every 9 ticks so the clocks move (sent at
    // tick 100, an unchanged one goes at 109), and whenever the tick falls below the last one
    // sent.
    if (key != status_ || now.tick >= status_tick_ + 9 || now.tick < status_tick_) {
        status_ = std::move(key);
        status_tick_ = now.tick;
        out.push_back(message("status", now.status));
    }
    return out;
}

std::vector<Message> ChangeTracker::full(const PanelNow& now, const KeyLog& log) {
    // Neither status_ nor tokens_ is updated here, so the next take may send the same status and
    // tokens again.
    std::vector<Message> out{message("status", now.status), message("tokens", {{"values", token_values(now.host)}})};
    json lines = json::array();
    for (const LogRun& r : log.runs()) lines.push_back(KeyLog::to_json(r, GAUGE_UPDATE_RATE_HZ));
    out.push_back(message("log", {{"lines", lines}, {"all", true}}));
    for (size_t g = 0; g < gauges_.size(); ++g)
        if (now.shown[g]) {
            const std::string& png = picture(now.host, g);
            const Image& p = gauges_[g].picture;
            // Every shown gauge goes out whole, from the cached PNG when it has been drawn before.
            out.push_back(picture_message(now, g, {0, 0, p.width, p.height}, false, png));
        }
    return out;
}

}  // namespace zephel::cli
