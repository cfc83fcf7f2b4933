// The HTTP side of `zephel serve`: cpp-httplib routes every request through
// parse_request into the session, streams the session's updates as
// server-sent events, and runs the tick loop in real time.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "session.h"

namespace zephel::cli {

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 8018;                 // 0: any free port
    std::optional<std::string> token;  // required of every request; beyond loopback one is made when not given
    size_t worker_threads = 8;       // ordinary requests answered at once
    size_t max_streams = 32;         // event streams at once; each holds a thread of its own besides
    size_t max_connections = 256;    // open at once
    size_t per_address = 64;         // open at once from one address
    std::optional<Scenario> scenario;  // loaded and played at the start
    // Reads a feed's lines until `stop`, handing each to `line` (which
    // passes it to the session under its lock); run on a thread of its own.
    using LineSink = std::function<void(std::string_view)>;
    std::function<void(const LineSink& line, const std::atomic<bool>& stop)> feed_pump;
};

// Serves until SIGINT or SIGTERM. Throws Failure when it cannot listen,
// BadRequest when the start scenario does not fit the module.
void run_server(SessionOptions session_options, const ServerOptions& options);

}  // namespace zephel::cli
