/*
 * Registers the `serve` subcommand and starts the server from its options. CLI11 fills a shared
 * ServeCommandOptions, and the callback passes it to serve. serve parses the screen size, reads
 * any scenario file and builds the SessionOptions. With --flightgear it also attaches the UDP
 * feed, and then run_server takes over. attach_flightgear fills two things that work together: the
 * session's feed object and the server's feed_pump, which the server runs on its own thread and
 * which hands each received line to the session.
 */
#include "serve_command.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "server.h"
#include "tools/zephel/flightgear/feed.h"
#include "tools/zephel/flightgear/feed_line.h"
#include "tools/zephel/commands/support.h"
#include "tools/zephel/commands/aircraft_panel.h"

namespace zephel::cli {

namespace {

struct ServeCommandOptions {
    ServerOptions server;
    std::string scenario_path;
    std::string panel_path;
    std::string screen = "1024x768";
    bool send_everything = false;
    std::optional<std::string> flightgear;  // IN:OUT, or empty for the default ports
};

// FlightGear's feed: its lines on UDP, each datagram split into lines; the
// session learns of each as it arrives.
void attach_flightgear(const std::string& ports_text, SessionOptions& session, ServerOptions& server) {
    namespace fg = flightgear;
    const fg::FeedPorts ports = fg::parse_feed_ports(ports_text);
    // Held by shared_ptr so that the pump lambda, copied into ServerOptions, keeps the receiver
    // alive for as long as the pump may run.
    auto receiver = std::make_shared<fg::UdpReceiver>(ports.in);
    session.feed = std::make_shared<fg::FlightGearFeed>(ports, fg::steady_seconds);
    // Each receive waits at most 200 ms, so a set `stop` is noticed within about that long even
    // when no datagram comes.
    server.feed_pump = [receiver](const ServerOptions::LineSink& line, const std::atomic<bool>& stop) {
        while (!stop) {
            const std::optional<std::string> datagram =
                receiver->receive(std::chrono::milliseconds(200), fg::kMaxLineBytes);
            if (!datagram) continue;
            std::string_view rest = *datagram;
            while (!rest.empty()) {
                // Example: the datagram "a\nb\n\nc" yields "a", "b" and "c". The empty piece
                // between two newlines is skipped, and the last piece without a newline is still
                // passed on before npos ends the loop.
                const size_t end = rest.find('\n');
                const std::string_view one = rest.substr(0, end);
                if (!one.empty()) line(one);
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
        }
    };
    std::printf("zephel serve: FlightGear's feed on UDP 127.0.0.1:%u, the panel's commands to 127.0.0.1:%u\n",
                receiver->port(), ports.out);
}

void serve(const BackendChoice& backend, ServeCommandOptions& o) {
    // Runs even without --panel. Since --screen needs --panel, only the default 1024x768 can reach
    // it then.
    const ScreenSize screen = parse_screen_size(o.screen);
    if (!o.scenario_path.empty()) o.server.scenario = read_scenario_file(o.scenario_path);
    SessionOptions session;
    session.backend = backend;
    // With track_changes off, every gauge is rendered and sent each tick rather than only the
    // changed ones.
    session.track_changes = !o.send_everything;
    // A PanelSource is set only when --panel is given; otherwise session.panel stays as
    // SessionOptions made it.
    if (!o.panel_path.empty()) session.panel = PanelSource{o.panel_path, screen, MODULE_NAME};
    if (o.flightgear) attach_flightgear(*o.flightgear, session, o.server);
    run_server(session, o.server);
}

}  // namespace

void add_serve_command(CLI::App& app, const CommonOptions& common) {
    // Shared so that the options outlive this function and are still alive when the callback runs
    // after parsing.
    auto o = std::make_shared<ServeCommandOptions>();
    CLI::App* cmd = app.add_subcommand(
        "serve", "Serve the panel live to a browser: gauges drawn as they change, token sliders, failures, "
                 "clicks with repeat while held, the key-event log, scenarios, recording, and a reload when the "
                 "--module file changes");
    // 0 lets the system pick a free port; the port actually bound is what the server prints.
    cmd->add_option("--port", o->server.port, "TCP port (0: any free port)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    cmd->add_option("--bind", o->server.bind,
                    "Address to listen on (the loopback address unless given); beyond loopback every request "
                    "needs the token the printed URL carries")
        ->capture_default_str();
    cmd->add_option("--token", o->server.token,
                    "Secret every request must carry (the printed URL has it); made at random when --bind is not "
                    "a loopback address and none is given")
        ->type_name("TOKEN")
        ->check([](const std::string& t) -> std::string {
            // CLI11 treats an empty string from a check as a pass. Example: "ab_c.9" passes, while
            // "a b" fails on the space, and 257 characters fail on length.
            const bool plain = !t.empty() && t.size() <= 256 && std::all_of(t.begin(), t.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '~';
            });
            return plain ? "" : "a token is 1 to 256 letters, digits, '-', '_', '.' or '~'";
        });
    cmd->add_option("--scenario", o->scenario_path, "Scenario file loaded and played at the start");
    CLI::Option* panel = cmd->add_option("--panel", o->panel_path, "An aircraft's panel.cfg, or its panel folder: its windows on a screen "
                                              "instead of the panel sheet, warnings on stderr")
        ->type_name("PATH");
    cmd->add_option("--screen", o->screen, "Screen size for --panel, WIDTHxHEIGHT")
        ->type_name("WxH")
        ->capture_default_str()
        ->needs(panel);
    cmd->add_flag("--send-everything", o->send_everything,
                  "Render and send every gauge every tick instead of only changed ones (for the benchmark)");
    cmd->add_option("--flightgear", o->flightgear,
                    "FlightGear flies the panel: its lines (protocol rt-zephel-feed) arrive on UDP 127.0.0.1:IN "
                    "and set the tokens they carry; the levers and the course knob send commands "
                    "(rt-zephel-commands) to 127.0.0.1:OUT. See `zephel flightgear`")
        ->expected(0, 1)
        ->type_name("[IN:OUT]")
        ->default_str("5500:5501");
    // `common` is captured by reference, so it must outlive the app's parsing. `o` is captured by
    // shared_ptr.
    cmd->callback([&common, o] { serve(common.backend, *o); });
}

}  // namespace zephel::cli
