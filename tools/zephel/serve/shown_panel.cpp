/*
 * Keeps what the page shows in step with the current host. open() recomputes the facts for each
 * new host and builds or lays out the screen, check_files() rereads the panel.cfg, and shown_
 * marks each gauge by module index for gauges().
 */
#include "shown_panel.h"

namespace zephel::cli {

void ShownPanel::open(Host& host) {
    facts_ = panel_facts(host);
    if (source_) {
        // The screen is built once from the source; later hosts only lay it out again.
        if (!screen_) screen_ = std::make_unique<PanelScreen>(*source_, host);
        else screen_->lay_out(host);
        facts_.screen = screen_->facts();
    }
    shown_ = screen_ ? screen_->placed(host) : std::vector<bool>(facts_.gauges.size(), true);
}

bool ShownPanel::check_files(Host& host) {
    if (!screen_ || !screen_->check_files(host)) return false;
    facts_.screen = screen_->facts();
    shown_ = screen_->placed(host);
    return true;
}

std::vector<std::string> ShownPanel::gauges(const Host& host) const {
    std::vector<std::string> names;
    for (const Gauge& g : host.module().gauges)
        if (shown_.at(static_cast<size_t>(g.index))) names.push_back(g.name);
    return names;
}

nlohmann::json ShownPanel::json() const {
    nlohmann::json panel = panel_json(facts_);
    if (screen_) panel["screen"] = screen_->layout_json();
    return panel;
}

void ShownPanel::add_status(nlohmann::json& status) const {
    if (!screen_) return;
    status["panel"] = screen_->status();
    nlohmann::json shown = nlohmann::json::object();
    // Window visibility is keyed by the window number as a string.
    for (const PlacedWindow& w : screen_->view().windows) shown[std::to_string(w.number)] = w.visible;
    status["windows"] = std::move(shown);
}

}  // namespace zephel::cli
