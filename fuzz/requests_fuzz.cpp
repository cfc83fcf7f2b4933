// Any request given to the server's request reader ends in a checked
// request or in one BadRequest with a status and a message; nothing else
// may escape, crash or leak. The input is "METHOD PATH\nBODY".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "tools/zephel/serve/requests.h"

namespace {

using namespace zephel::cli;

// A panel of the module's shape: a gauge with a space in its name, rows,
// tokens the aircraft loop owns and some it does not, and a panel.cfg's
// screen with three windows.
const PanelFacts& facts() {
    static const PanelFacts f = [] {
        PanelFacts p;
        p.gauges.push_back({"AutoSlat_Control", 42, 54, 10, 0, {}});
        p.gauges.push_back({"Compass", 301, 331, 70, 0, {{22, 256, 26, 60, 2, true, true}, {49, 256, 26, 60, 1, true, true}}});
        p.gauges.push_back({"Heading Indicator", 309, 301, 70, 43062, {}});
        p.gauges.push_back({"UnderCarriage_Lever", 150, 150, 60, 43824, {{10, 10, 180, 180, 5, false, true}}});
        p.tokens.push_back({61, "airspeed", "knots", 0, 420, nullptr});
        p.tokens.push_back({107, "course", "degrees", 0, 360, "moved by the aircraft loop"});
        p.tokens.push_back({614, "height", "metres", 0, 800, nullptr});
        p.failure_keys = {6, 8, 20};
        p.screen = ScreenFacts{1024, 768, {0, 1, 2}};
        return p;
    }();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line_end = input.find('\n');
    const std::string_view line = input.substr(0, line_end);
    const std::string_view body = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    const size_t space = line.find(' ');
    const std::string_view method = line.substr(0, space);
    const std::string_view path = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    try {
        const Request r = parse_request(method, path, body, facts());
        // What the session relies on.
        if (const auto* p = std::get_if<request::Press>(&r)) {
            const GaugeFacts& g = facts().gauges.at(static_cast<size_t>(p->gauge));
            if (p->x < 0 || p->y < 0 || p->x >= g.width || p->y >= g.height) __builtin_trap();
        }
        if (const auto* t = std::get_if<request::SetToken>(&r)) {
            const TokenControl* c = facts().token(t->token);
            if (!c || c->owner_hint) __builtin_trap();
        }
        if (const auto* p = std::get_if<request::ScreenPress>(&r))
            if (p->x < 0 || p->y < 0 || p->x >= facts().screen->width || p->y >= facts().screen->height) __builtin_trap();
        const auto known_window = [](int w) {
            const auto& ws = facts().screen->windows;
            return std::find(ws.begin(), ws.end(), w) != ws.end();
        };
        if (const auto* w = std::get_if<request::ShowWindow>(&r))
            if (!known_window(w->window)) __builtin_trap();
        if (const auto* w = std::get_if<request::WindowPicture>(&r))
            if (!known_window(w->window)) __builtin_trap();
        if (const auto* g = std::get_if<request::GaugePicture>(&r))
            if (g->gauge < 0 || static_cast<size_t>(g->gauge) >= facts().gauges.size()) __builtin_trap();
        if (body.size() > kMaxRequestBody) __builtin_trap();
    } catch (const BadRequest& e) {
        if (e.status != 400 && e.status != 404 && e.status != 405) __builtin_trap();
        if (std::string_view(e.what()).empty()) __builtin_trap();
    }
    return 0;
}
