// `zephel inspect [GAUGE]`: the module's data sheet.
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/zephel/commands/support.h"
#include "tools/zephel/commands/commands.h"
#include "host/key_probe.h"
#include "tools/zephel/play/player.h"
#include "tools/zephel/tokens.h"

namespace zephel::cli {

namespace {

std::string list_or_none(const std::vector<std::string>& items) {
    // Any empty list prints as "none"; otherwise the items are joined with ", ".
    if (items.empty()) return "none";
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
}

// Builds the whole data sheet in one string. An empty `only` takes every gauge. A name that
// matches no gauge leaves just the module header line, which is why the command checks the name
// first.
std::string inspect(Host& host, const std::string& only) {
    std::string out;
    const Module& module = host.module();
    appendf(out, "%s: module id %s, %zu gauges\n", MODULE_NAME, hex(module.module_id).c_str(), module.gauges.size());
    for (const Gauge& g : module.gauges) {
        if (!only.empty() && g.name != only) continue;
        const auto [w, h] = host.picture_size(g);
        appendf(out, "\n%s  (position %d in Linkage)\n", g.name.c_str(), g.index);
        appendf(out, "  default size     %u mm\n", g.default_size_mm);
        appendf(out, "  picture size     %d x %d pixels\n", w, h);
        appendf(out, "  help id          %u\n", g.help_id);
        appendf(out, "  elements         %zu, in drawing order:\n", g.elements.size());
        for (size_t i = 0; i < g.elements.size(); ++i) {
            const Element& e = g.elements[i];
            std::string extra;
            // A needle shows its table length and its turn limit, and a turn limit of 0 is shown
            // as "none".
            if (e.kind == ELEMENT_KIND_NEEDLE)
                extra = ", " + std::to_string(e.table.size()) + "-entry table, turn limit " +
                        (e.turn_limit ? std::to_string(e.turn_limit) + " deg/tick" : std::string("none"));
            // Moving images and sprites replace `extra` with their mask bitmap; the lines after
            // this one append to it.
            if (e.kind == ELEMENT_KIND_MOVING_IMAGE || e.kind == ELEMENT_KIND_SPRITE)
                extra = ", mask " + hex(e.mask_bitmap());
            if (e.callback || e.callback_x || e.callback_y || e.callback_rotation) extra += ", value callback";
            if (!e.failures.empty()) extra += ", failure list";
            appendf(out, "    %zu. %-13s %s at (%d, %d) draw flags %s%s\n", i, kind_name(e.kind), hex(e.bitmap).c_str(),
                        e.position_x, e.position_y, hex(e.draw_flags).c_str(), extra.c_str());
        }
        std::vector<std::string> tokens, keys, events, rows;
        for (uint32_t t : g.tokens()) tokens.push_back(token_label(t));
        // For each failure key, the actions come from every element's failure entries with that
        // key, in the order first seen and joined with "/". An action is added only if its number
        // does not already appear in the text, so actions 1, 2, 1 give "1/2".
        for (uint32_t k : g.failure_keys()) {
            std::string actions;
            for (const Element& e : g.elements)
                for (const FailureEntry& f : e.failures)
                    if (f.key == k && actions.find(std::to_string(f.action)) == std::string::npos)
                        actions += (actions.empty() ? "" : "/") + std::to_string(f.action);
            keys.push_back(std::to_string(k) + " (action " + actions + ")");
        }
        // Each event is shown with its name and the parameter it carried.
        for (const auto& [event, parameter] : probe_key_events(host, g))
            events.push_back(hex(event) + " " + key_event_name(event) + " (parameter " + std::to_string(parameter) + ")");
        for (const MouseRow* r : g.child_rows()) {
            char buf[160];
            // snprintf truncates the row to fit the 160-byte buffer.
            std::snprintf(buf, sizeof buf, "box (%d, %d) %d x %d, cursor %d, flags 0x%08X, %s", r->x, r->y, r->width,
                          r->height, r->cursor, r->flags, r->function ? "calls a function" : "no function");
            rows.push_back(buf);
        }
        appendf(out, "  tokens read      %s\n", list_or_none(tokens).c_str());
        appendf(out, "  key events sent  %s\n", list_or_none(events).c_str());
        appendf(out, "  failure keys     %s\n", list_or_none(keys).c_str());
        // When there are child rows, a count heading comes first, and then each row follows on its
        // own indented line.
        appendf(out, "  mouse rows       %s\n", rows.empty() ? "none" : (std::to_string(rows.size()) + " child rows:").c_str());
        for (const std::string& r : rows) appendf(out, "    %s\n", r.c_str());
    }
    return out;
}

}  // namespace

void add_inspect_command(CLI::App& app, const CommonOptions& common) {
    // An empty name means every gauge; the string is shared so the callback can read it after
    // parsing.
    auto gauge_name = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("inspect", "Data sheet of the module: each gauge's name, default size, "
                                                  "picture size, elements, tokens, key events, failure keys, help id");
    cmd->add_option("GAUGE", *gauge_name, "Only this gauge");
    cmd->callback([&common, gauge_name] {
        const std::unique_ptr<Backend> backend = open_backend(common.backend);
        Host host(*backend);
        // find_gauge is called only for its throw: an unknown name becomes a UsageError listing
        // the gauges, instead of a report that holds nothing but the header.
        if (!gauge_name->empty()) find_gauge(host, *gauge_name);
        print_report(inspect(host, *gauge_name));
    });
}

}  // namespace zephel::cli
