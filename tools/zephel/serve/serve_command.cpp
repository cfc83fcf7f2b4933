#include "serve_command.h"

#include <memory>

#include "server.h"

namespace zephel::cli {

namespace {

struct ServeCommandOptions {
    ServerOptions server;
    std::string scenario_path;
    bool send_everything = false;
};

void serve(const BackendChoice& backend, ServeCommandOptions& o) {
    if (!o.scenario_path.empty()) o.server.scenario = read_scenario_file(o.scenario_path);
    SessionOptions session;
    session.backend = backend;
    session.track_changes = !o.send_everything;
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
    cmd->add_option("--bind", o->server.bind, "Address to listen on (the loopback address unless given)")
        ->capture_default_str();
    cmd->add_option("--scenario", o->scenario_path, "Scenario file loaded and played at the start");
    cmd->add_flag("--send-everything", o->send_everything,
                  "Render and send every gauge every tick instead of only changed ones (for the benchmark)");
    cmd->callback([&common, o] { serve(common.backend, *o); });
}

}  // namespace zephel::cli
