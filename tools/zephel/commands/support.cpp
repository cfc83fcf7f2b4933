/*
 * Helpers every command shares. Conditions carries the raw --set, --fail and --ticks text: check
 * parses it to fail early, warn parses it again to report unused tokens and keys, and apply parses
 * it a third time to change the host, always in that order of tokens, failures, ticks. The
 * validators work on the option text as typed, before CLI11 converts it. Gauge lookup, report
 * formatting and input listing give each command the same messages and files.
 */
#include "tools/zephel/commands/support.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "tools/zephel/output/errors.h"
#include "host/native_backend.h"
#include "tools/zephel/tokens.h"

namespace zephel::cli {

// --set and --fail take one value per occurrence and keep every occurrence; --ticks defaults to 1
// and accepts 1 to 100000.
void Conditions::add_to(CLI::App* cmd) {
    cmd->add_option("--set", set, "Token value before the ticks, TOKEN=VALUE; TOKEN is a number (61) or a "
                                  "name (airspeed, slip, pitch, bank, heading, course, flaps, gear, height)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("TOKEN=VALUE");
    cmd->add_option("--fail", fail, "Failure key switched on (e.g. 8); repeat for more")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("KEY");
    cmd->add_option("--ticks", ticks, "Update ticks to run before looking (needles move by their turn "
                                      "limit after the first)")
        ->check(whole_number(1, 100000))
        ->type_name("N");
}

void Conditions::check() const {
    // The parsed values are discarded: parsing is done here only so that bad text throws before
    // the module loads.
    for (const std::string& s : set) parse_setting(s, "--set");
    for (const std::string& f : fail) parse_failure_key(f, "--fail");
}

void Conditions::apply(Host& host) const {
    // Settings apply in the order given, so a later --set of the same token wins; tokens and
    // failures are in place before the first tick.
    for (const std::string& s : set) {
        const TokenSetting t = parse_setting(s, "--set");
        host.set_token(t.token, t.value);
    }
    for (const std::string& f : fail) host.set_failure(parse_failure_key(f, "--fail"), true);
    for (int i = 0; i < ticks; ++i) host.tick();
}

void Conditions::warn(const Host& host) const {
    std::vector<uint32_t> tokens, keys;
    for (const std::string& s : set) tokens.push_back(parse_setting(s, "--set").token);
    for (const std::string& f : fail) keys.push_back(parse_failure_key(f, "--fail"));
    warn_unused(host, tokens, keys);
}

const Gauge& find_gauge(Host& host, const std::string& name) {
    // find returns null for a name it does not know, which falls through to the error listing each
    // gauge name.
    if (const Gauge* g = host.module().find(name)) return *g;
    std::string valid;
    for (const Gauge& g : host.module().gauges) valid += "\n  " + g.name;
    throw UsageError("unknown gauge \"" + name + "\"; the module's gauges are:" + valid +
                     "\n(quote a name with a space: \"Heading Indicator\")");
}

std::vector<const Gauge*> all_gauges(Host& host) {
    std::vector<const Gauge*> out;
    // The pointers point into the host's module and stay valid only while that module lives.
    for (const Gauge& g : host.module().gauges) out.push_back(&g);
    return out;
}

void appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // A first vsnprintf with no buffer measures the text; the va_copy is needed because that pass
    // consumes `args`.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = out.size();
        // One extra byte holds the terminator vsnprintf writes, then it is trimmed away; n of 0 or
        // below (empty text or an error) appends nothing.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, again);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

std::string hex(uint32_t v) {
    char buf[16];
    // E.g. 255 becomes "0xFF"; the longest, "0xFFFFFFFF", fits the buffer.
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

}  // namespace zephel::cli

namespace zephel::cli {

InputFiles input_files(const BackendChoice& choice) {
    // A module path takes precedence over a resources folder; with neither, no input is listed.
    check_backend_choice(choice);
    InputFiles inputs;
    if (!choice.module_path.empty()) {
        inputs.add(choice.module_path, "the module of --module");
    } else if (!choice.resources_dir.empty()) {  // else the bitmaps are built in
        inputs.add_directory(choice.resources_dir, "a bitmap the module is drawn from");
    }
    return inputs;
}

CLI::Validator finite_positive() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::optional<double> v = parse_number(text);  // decimal only
            // !(v > 0) also turns NaN away, and the finite test turns away "inf"; 0 and negatives
            // fail too.
            if (!v || !std::isfinite(*v) || !(*v > 0))
                return "'" + text + "' is not a finite number above 0 (e.g. 2 or 0.5)";
            return "";
        },
        "");
}

CLI::Validator whole_number(int lo, int hi) {
    return CLI::Validator(
        [lo, hi](std::string& text) -> std::string {
            const std::string expected = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
            // Only digits are allowed, so "-1" and "+5" are rejected; at most 9 digits keeps stol
            // within range; "007" passes as 7.
            bool digits = !text.empty() && text.size() <= 9;
            for (char c : text) digits = digits && c >= '0' && c <= '9';
            if (!digits) return "'" + text + "' is not " + expected;
            const long v = std::stol(text);
            if (v < lo || v > hi) return "'" + text + "' is not " + expected;
            return "";
        },
        "");
}

void warn_unused(const Host& host, const std::vector<uint32_t>& tokens, const std::vector<uint32_t>& failure_keys) {
    // All tokens read and all failure keys across every gauge; `told` makes a value repeated in
    // the input warn only once.
    std::set<uint32_t> read, keys;
    for (const Gauge& g : host.module().gauges) {
        for (uint32_t t : g.tokens()) read.insert(t);
        for (uint32_t k : g.failure_keys()) keys.insert(k);
    }
    std::set<uint32_t> told;
    for (uint32_t t : tokens)
        if (!read.count(t) && told.insert(t).second)
            std::fprintf(stderr, "zephel: warning: no gauge reads token %s; setting it changes nothing drawn\n",
                         token_label(t).c_str());
    told.clear();
    for (uint32_t k : failure_keys)
        if (!keys.count(k) && told.insert(k).second)
            std::fprintf(stderr, "zephel: warning: no gauge has failure key %u; it fails nothing\n", k);
}

// No flush here: the text goes to stdout's buffer in one write.
void print_report(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace zephel::cli
