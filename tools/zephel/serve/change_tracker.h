// What the pages were last sent, so that an update carries only what changed:
// for a gauge whose element states no longer draw the same, the rectangle of
// its picture that differs from the picture last sent (the pages patch their
// copy with it, replacing that part or drawing over it); the log lines opened
// or grown, the token values when one changed (bit for bit), and the status
// when more than its clocks changed, or every 9 ticks for those.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "key_log.h"
#include "panel_facts.h"
#include "picture_diff.h"

namespace zephel::cli {

// One server-sent event: its type and its JSON data.
struct Message {
    std::string event;
    std::string data;
};

// Now, in milliseconds since the epoch: the clock the pages share with the
// server, by which they split the time from a press to its picture.
double epoch_ms();

// The session at one moment, as an update shows it.
struct PanelNow {
    Host& host;
    const PanelFacts& facts;         // the gauges' names
    const std::vector<bool>& shown;  // per gauge: the page shows its picture
    uint64_t tick;
    double ticked_at_ms;  // when that tick began, milliseconds since the epoch
    nlohmann::json status;
};

class ChangeTracker {
public:
    // A new host: nothing of it has been drawn or sent.
    void restart(size_t gauges);
    // Every shown gauge is drawn and sent again, whole, at the next update.
    void redraw_all();
    void log_line(const LogRun& run);  // opened or grown

    // What changed since the last call.
    std::vector<Message> take(const PanelNow& now);
    // Everything a newly connected page needs: status, tokens, the whole log
    // and every shown gauge's picture.
    std::vector<Message> full(const PanelNow& now, const KeyLog& log);
    // The gauge's last picture (PNG), drawn now when it has none.
    const std::string& picture(Host& host, size_t gauge);

private:
    struct Sent {
        std::vector<ElementState> states;  // as last drawn
        Image picture;                     // as last sent
        bool drawn = false;
        std::string png;      // all of `picture`, written when first asked for
        bool blank = false;   // `picture` draws nothing
        bool dirty = true;    // send it whole at the next update
    };
    void draw(Host& host, size_t gauge);
    const std::string& whole_png(size_t gauge);
    Message picture_message(const PanelNow& now, size_t gauge, const PixelRect& rect, bool over,
                            const std::string& png) const;

    std::vector<Sent> gauges_;
    std::map<uint64_t, nlohmann::json> log_lines_;  // run id -> line
    bool tokens_sent_ = false;
    std::map<uint32_t, double> tokens_;
    std::string status_;  // without its clocks
    uint64_t status_tick_ = 0;
};

}  // namespace zephel::cli
