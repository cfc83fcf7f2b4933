// What the page shows of the loaded module: the facts its requests are
// checked against, the panel.cfg's screen when the server shows one, and
// which gauges are on show (every gauge on the panel sheet, the placed ones
// on a panel.cfg's screen).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "panel_facts.h"
#include "panel_screen.h"

namespace zephel::cli {

class ShownPanel {
public:
    explicit ShownPanel(std::optional<PanelSource> source) : source_(std::move(source)) {}

    // A new host: its facts, and the screen laid out anew (the gauges placed
    // point into the host). The first throws Failure for a panel.cfg that
    // gives no panel.
    void open(Host& host);
    // The panel.cfg and its bitmaps read again when they changed; true when
    // what is shown changed.
    bool check_files(Host& host);

    const PanelFacts& facts() const { return facts_; }
    PanelScreen* screen() const { return screen_.get(); }
    const std::vector<bool>& shown() const { return shown_; }  // per gauge, in module order
    std::vector<std::string> gauges(const Host& host) const;   // the shown ones' names

    // The page's description of the panel, with the screen's layout.
    nlohmann::json json() const;
    // The screen's part of the status line: the panel file and which windows show.
    void add_status(nlohmann::json& status) const;

private:
    std::optional<PanelSource> source_;
    PanelFacts facts_;
    std::unique_ptr<PanelScreen> screen_;
    std::vector<bool> shown_;
};

}  // namespace zephel::cli
