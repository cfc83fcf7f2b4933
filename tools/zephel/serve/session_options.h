// What `zephel serve` starts its session with: the module, what the page
// shows and how, and a flight model's feed; tests hand in their own loaders.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "host/backend.h"
#include "panel_screen.h"
#include "token_feed.h"
#include "tools/zephel/backend_choice.h"

namespace zephel::cli {

struct SessionOptions {
    BackendChoice backend;
    // Render and send only gauges whose state changed (false: every gauge
    // every tick, to measure what the tracking saves).
    bool track_changes = true;
    // The host's key-event log is emptied before a tick once it holds this many.
    size_t key_log_trim = 20000;
    // An aircraft's panel.cfg to show instead of the panel sheet.
    std::optional<PanelSource> panel;
    // Opens the module (none given: open_backend); tests hand in one that
    // takes its time or fails.
    std::function<std::unique_ptr<Backend>(const BackendChoice&)> open_backend;
    // A reload still loading after this long is given up (the last module
    // keeps running); a newer file is loaded once the loader returns.
    std::chrono::milliseconds reload_timeout{60000};
    // A flight model's feed that owns the tokens it carries and takes the
    // panel's key events (serve --flightgear).
    std::shared_ptr<TokenFeed> feed;
};

}  // namespace zephel::cli
