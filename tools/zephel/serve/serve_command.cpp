#include "serve_command.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "server.h"
#include "tools/zephel/command_support.h"
#include "tools/zephel/panel_cfg_command.h"

namespace zephel::cli {

namespace {

struct ServeCommandOptions {
    ServerOptions server;
    std::string scenario_path;
    std::string panel_path;
    std::string screen = "1024x768";
    bool send_everything = false;
};

void serve(const BackendChoice& backend, ServeCommandOptions& o) {
    const ScreenSize screen = parse_screen_size(o.screen);
    if (!o.scenario_path.empty()) o.server.scenario = read_scenario_file(o.scenario_path);
    SessionOptions session;
    session.backend = backend;
    session.track_changes = !o.send_everything;
    if (!o.panel_path.empty()) session.panel = PanelSource{o.panel_path, screen, MODULE_NAME};
    run_server(session, o.server);
}

}  // namespace

void add_serve_command(CLI::App& app, const CommonOptions& common) {
    auto o = std::make_shared<ServeCommandOptions>();
    CLI::App* cmd = app.add_subcommand(
        "serve", "Serve the panel live to a browser: gauges drawn as they change, token sliders, failures, "
                 "clicks with repeat while held, the key-event log, scenarios, recording, and a reload when the "
                 "--module file changes");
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
    cmd->callback([&common, o] { serve(common.backend, *o); });
}

}  // namespace zephel::cli
