/*
 * Gathers plain facts about the host's loaded module and describes them as the page's panel JSON.
 * panel_facts walks the module's gauges for sizes, mouse rows, tokens and failure keys. It looks
 * each token up in the token table for a name, unit, range and owner. panel_json then places the
 * gauges with lay_out_panel.
 */
#include "panel_facts.h"

#include <algorithm>
#include <set>

#include "host/aircraft.h"
#include "tools/zephel/layout.h"
#include "tools/zephel/token_facts.h"

namespace zephel::cli {

namespace {

// A token the table does not name still gets a slider.
constexpr double kUnknownSpan = 1000;

}  // namespace

PanelFacts panel_facts(Host& host) {
    PanelFacts facts;
    // Sets drop tokens and keys shared by several gauges and keep them in ascending order.
    std::set<uint32_t> tokens, keys;
    for (const Gauge& g : host.module().gauges) {
        GaugeFacts f;
        f.name = g.name;
        std::tie(f.width, f.height) = host.picture_size(g);
        f.default_size_mm = static_cast<int>(g.default_size_mm);
        f.help_id = g.help_id;
        // A row repeats when MOUSE_DOWN_REPEAT is set. It calls only when it has a function and
        // MOUSE_LEFTSINGLE is set.
        for (const MouseRow* r : g.child_rows())
            f.rows.push_back({r->x, r->y, r->width, r->height, r->cursor, (r->flags & MOUSE_DOWN_REPEAT) != 0,
                              r->function != 0 && (r->flags & MOUSE_LEFTSINGLE) != 0});
        facts.gauges.push_back(f);
        for (uint32_t t : g.tokens()) tokens.insert(t);
        for (uint32_t k : g.failure_keys()) keys.insert(k);
    }
    for (uint32_t t : tokens) {
        // Defaults for a token the table lacks: its decimal number as name, no unit, a range of
        // -1000 to 1000.
        TokenControl c{t, std::to_string(t), "", -kUnknownSpan, kUnknownSpan};
        if (const TokenFact* f = token_fact(t)) {
            c.name = f->name, c.unit = f->unit, c.min = f->min, c.max = f->max;
            // Only owned tokens get a hint; panel_json reports "owned" as a non-empty hint.
            if (f->owned())
                c.owner_hint = std::string("moved by the aircraft loop; ") + f->owner.gesture + " the " + f->owner.control;
        }
        facts.tokens.push_back(c);
    }
    facts.failure_keys.assign(keys.begin(), keys.end());
    return facts;
}

nlohmann::json panel_json(const PanelFacts& facts) {
    using nlohmann::json;
    std::vector<GaugeShape> shapes;
    for (const GaugeFacts& g : facts.gauges) shapes.push_back({g.name, g.default_size_mm, g.width, g.height});
    const PanelLayout layout = lay_out_panel(shapes, 6);
    json gauges = json::array();
    for (const GaugeFacts& g : facts.gauges) {
        json rows = json::array();
        for (const RowFacts& r : g.rows)
            rows.push_back({{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}, {"cursor", r.cursor},
                            {"repeats", r.repeats}, {"calls", r.calls}});
        // A gauge the layout does not place goes at 0, 0 as a square of its default size.
        const Placement* p = layout.find(g.name);
        gauges.push_back({{"name", g.name}, {"width", g.width}, {"height", g.height}, {"help_id", g.help_id},
                          {"rows", rows}, {"x", p ? p->x : 0}, {"y", p ? p->y : 0},
                          {"size_x", p ? p->width : g.default_size_mm}, {"size_y", p ? p->height : g.default_size_mm}});
    }
    json tokens = json::array();
    for (const TokenControl& t : facts.tokens)
        tokens.push_back({{"token", t.token}, {"name", t.name}, {"unit", t.unit}, {"min", t.min}, {"max", t.max},
                          {"owned", !t.owner_hint.empty()}, {"hint", t.owner_hint}});
    return {{"gauges", gauges}, {"width", layout.width}, {"height", layout.height}, {"tokens", tokens},
            {"failure_keys", facts.failure_keys}};
}

}  // namespace zephel::cli
