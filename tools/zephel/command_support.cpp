/*
 * Implements the conditions, gauge lookup and hex formatting that several commands share. A
 * command registers Conditions on its parser with add_to, validates the collected strings with
 * check before opening a backend, and then calls apply on the host. apply sets the tokens, then
 * switches on the failures, then runs the ticks.
 */
#include "command_support.h"

#include <cstdio>

#include "errors.h"
#include "tokens.h"

namespace zephel::cli {

void Conditions::add_to(CLI::App* cmd) {
    // With allow_extra_args(false), each --set or --fail takes just its one value, and repeating
    // the option is how several values are collected.
    cmd->add_option("--set", set, "Token value before the ticks, TOKEN=VALUE; TOKEN is a number (61) or a "
                                  "name (airspeed, slip, pitch, bank, heading, course, flaps, gear, height)")
        ->allow_extra_args(false)
        ->type_name("TOKEN=VALUE");
    cmd->add_option("--fail", fail, "Failure key switched on (e.g. 8); repeat for more")
        ->allow_extra_args(false)
        ->type_name("KEY");
    // Accepts 1 to 100000 ticks; the default is 1.
    cmd->add_option("--ticks", ticks, "Update ticks to run before looking (needles move by their turn "
                                      "limit after the first)")
        ->check(CLI::Range(1, 100000));
}

void Conditions::check() const {
    // This parses each value only so that it throws on bad text, and discards the result. apply
    // parses the same strings again with the same calls.
    for (const std::string& s : set) parse_setting(s, "--set");
    for (const std::string& f : fail) parse_failure_key(f, "--fail");
}

void Conditions::apply(Host& host) const {
    for (const std::string& s : set) {
        const TokenSetting t = parse_setting(s, "--set");
        host.set_token(t.token, t.value);
    }
    for (const std::string& f : fail) host.set_failure(parse_failure_key(f, "--fail"), true);
    // The ticks run after all tokens and failures are set, so the first tick already sees them.
    for (int i = 0; i < ticks; ++i) host.tick();
}

const Gauge& find_gauge(Host& host, const std::string& name) {
    if (const Gauge* g = host.module().find(name)) return *g;
    std::string valid;
    // Each valid name goes on its own indented line of the error message.
    for (const Gauge& g : host.module().gauges) valid += "\n  " + g.name;
    throw UsageError("unknown gauge \"" + name + "\"; the module's gauges are:" + valid +
                     "\n(quote a name with a space: \"Heading Indicator\")");
}

std::vector<const Gauge*> all_gauges(Host& host) {
    std::vector<const Gauge*> out;
    for (const Gauge& g : host.module().gauges) out.push_back(&g);
    return out;
}

std::string hex(uint32_t v) {
    char buf[16];
    // 16 bytes hold "0x" plus up to 8 hex digits and the NUL; for example, 255 gives "0xFF".
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

}  // namespace zephel::cli
