#include "panel_facts.h"

#include <algorithm>
#include <set>

#include "host/aircraft.h"
#include "tools/zephel/layout.h"
#include "tools/zephel/tokens.h"

namespace zephel::cli {

namespace {

struct TokenRange {
    uint32_t token;
    double min, max;
};

// The span each instrument shows (a little past its stops), for sliders.
constexpr TokenRange kRanges[] = {
    {TOKEN_AIRSPEED_KNOTS, 0, 420},
    {TOKEN_SLIP_BALL, -127, 127},
    {TOKEN_PITCH, -90, 90},
    {TOKEN_BANK, -180, 180},
    {TOKEN_HEADING, 0, 360},
    {TOKEN_SET_COURSE, 0, 360},
    {TOKEN_FLAP_POSITION, 0, POSITION_FULLY_DOWN},
    {TOKEN_GEAR_POSITION, 0, POSITION_FULLY_DOWN},
    {TOKEN_HEIGHT_ABOVE_GROUND, 0, 800},
};

const char* owner_hint(uint32_t token) {
    switch (token) {
        case TOKEN_GEAR_POSITION: return "moved by the aircraft loop; click the undercarriage lever";
        case TOKEN_FLAP_POSITION: return "moved by the aircraft loop; click the flap lever";
        case TOKEN_SET_COURSE: return "moved by the aircraft loop; hold the course knob";
        default: return nullptr;
    }
}

}  // namespace

PanelFacts panel_facts(Host& host) {
    PanelFacts facts;
    std::set<uint32_t> tokens, keys;
    for (const Gauge& g : host.module().gauges) {
        GaugeFacts f;
        f.name = g.name;
        std::tie(f.width, f.height) = host.picture_size(g);
        f.default_size_mm = static_cast<int>(g.default_size_mm);
        f.help_id = g.help_id;
        for (const MouseRow* r : g.child_rows())
            f.rows.push_back({r->x, r->y, r->width, r->height, r->cursor, (r->flags & MOUSE_DOWN_REPEAT) != 0,
                              r->function != 0 && (r->flags & MOUSE_LEFTSINGLE) != 0});
        facts.gauges.push_back(f);
        for (uint32_t t : g.tokens()) tokens.insert(t);
        for (uint32_t k : g.failure_keys()) keys.insert(k);
    }
    for (uint32_t t : tokens) {
        TokenControl c;
        c.token = t;
        c.name = std::to_string(t);
        c.unit = "";
        for (const TokenName& n : known_tokens())
            if (n.token == t) c.name = n.name, c.unit = n.unit;
        c.min = -1000;
        c.max = 1000;
        for (const TokenRange& r : kRanges)
            if (r.token == t) c.min = r.min, c.max = r.max;
        c.owner_hint = owner_hint(t);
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
        const Placement* p = layout.find(g.name);
        gauges.push_back({{"name", g.name}, {"width", g.width}, {"height", g.height}, {"help_id", g.help_id},
                          {"rows", rows}, {"x", p ? p->x : 0}, {"y", p ? p->y : 0},
                          {"size_x", p ? p->width : g.default_size_mm}, {"size_y", p ? p->height : g.default_size_mm}});
    }
    json tokens = json::array();
    for (const TokenControl& t : facts.tokens)
        tokens.push_back({{"token", t.token}, {"name", t.name}, {"unit", t.unit}, {"min", t.min}, {"max", t.max},
                          {"owned", t.owner_hint != nullptr}, {"hint", t.owner_hint ? t.owner_hint : ""}});
    return {{"gauges", gauges}, {"width", layout.width}, {"height", layout.height}, {"tokens", tokens},
            {"failure_keys", facts.failure_keys}};
}

}  // namespace zephel::cli
