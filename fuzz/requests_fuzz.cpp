// Any request given to the server's gate and request reader ends in a
// verdict that holds to the access rules, then in a checked request or in
// one BadRequest with a status and a message; nothing else may escape,
// crash or leak. The input is "METHOD PATH\nHeader: value\n...\n\nBODY"
// (the headers the gate reads: Host, Origin, Cookie, Authorization; a
// "?token=" in the path is the query's token).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "tools/zephel/serve/access.h"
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
        p.tokens.push_back({61, "airspeed", "knots", 0, 420, ""});
        p.tokens.push_back({107, "course", "degrees", 0, 360, "moved by the aircraft loop"});
        p.tokens.push_back({614, "height", "metres", 0, 800, ""});
        p.failure_keys = {6, 8, 20};
        p.screen = ScreenFacts{1024, 768, {0, 1, 2}};
        return p;
    }();
    return f;
}

// A server bound to every address of a machine called "bench", with a token.
const AccessPolicy& policy() {
    static const AccessPolicy p = access_policy("0.0.0.0", 8018, {"bench", "192.0.2.7", "2001:db8::7"}, "s3cret");
    return p;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
}

bool names_server(std::string_view host) {
    std::string_view h = host;
    while (!h.empty() && (h.front() == ' ' || h.front() == '\t')) h.remove_prefix(1);
    while (!h.empty() && (h.back() == ' ' || h.back() == '\t')) h.remove_suffix(1);
    const auto& hosts = policy().hosts;
    return std::find(hosts.begin(), hosts.end(), lower(h)) != hosts.end();
}

// What a let-through request must hold to, whatever the gate's own code says.
void check_verdict(const AccessRequest& r, const AccessVerdict& v) {
    if (v.status != 0 && v.status != 401 && v.status != 403) __builtin_trap();
    if (v.status != 0) {
        if (v.message.empty() || v.message.size() > 400) __builtin_trap();
        return;
    }
    if (!r.host || !names_server(*r.host)) __builtin_trap();
    const bool token_somewhere = (r.query_token && r.query_token->find("s3cret") != std::string_view::npos) ||
                                 (r.cookie && r.cookie->find("s3cret") != std::string_view::npos) ||
                                 (r.authorization && r.authorization->find("s3cret") != std::string_view::npos);
    if (!token_somewhere) __builtin_trap();
    if (v.set_cookie && (!r.query_token || *r.query_token != "s3cret")) __builtin_trap();
    const bool reads = r.method == "GET" || r.method == "HEAD" || r.method == "OPTIONS";
    if (!reads && r.origin && !(lower(*r.origin).starts_with("http://") && names_server(r.origin->substr(7))))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto next_line = [&] {
        const size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        return line;
    };
    const std::string_view line = next_line();
    const size_t space = line.find(' ');
    const std::string_view method = line.substr(0, space);
    std::string_view path = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    AccessRequest gate{method, {}, {}, {}, {}, {}};
    for (std::string_view header = next_line(); !header.empty(); header = next_line()) {
        const size_t colon = header.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = lower(header.substr(0, colon));
        std::string_view value = header.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (name == "host") gate.host = value;
        if (name == "origin") gate.origin = value;
        if (name == "cookie") gate.cookie = value;
        if (name == "authorization") gate.authorization = value;
    }
    const std::string_view body = input;
    if (const size_t query = path.find('?'); query != std::string_view::npos) {
        const std::string_view q = path.substr(query + 1);
        if (q.starts_with("token=")) gate.query_token = q.substr(6);
        path = path.substr(0, query);
    }
    check_verdict(gate, check_access(policy(), gate));
    try {
        const Request r = parse_request(method, path, body, facts());
        const Command* c = std::get_if<Command>(&r);  // get_if of null is null
        const Query* q = std::get_if<Query>(&r);
        // What the session relies on.
        if (const auto* p = std::get_if<request::Press>(c)) {
            const GaugeFacts& g = facts().gauges.at(static_cast<size_t>(p->gauge));
            if (p->x < 0 || p->y < 0 || p->x >= g.width || p->y >= g.height) __builtin_trap();
        }
        if (const auto* t = std::get_if<request::SetToken>(c)) {
            const TokenControl* c = facts().token(t->token);
            if (!c || !c->owner_hint.empty()) __builtin_trap();
        }
        if (const auto* p = std::get_if<request::ScreenPress>(c))
            if (p->x < 0 || p->y < 0 || p->x >= facts().screen->width || p->y >= facts().screen->height) __builtin_trap();
        const auto known_window = [](int w) {
            const auto& ws = facts().screen->windows;
            return std::find(ws.begin(), ws.end(), w) != ws.end();
        };
        if (const auto* w = std::get_if<request::ShowWindow>(c))
            if (!known_window(w->window)) __builtin_trap();
        if (const auto* w = std::get_if<request::WindowPicture>(q))
            if (!known_window(w->window)) __builtin_trap();
        if (const auto* g = std::get_if<request::GaugePicture>(q))
            if (g->gauge < 0 || static_cast<size_t>(g->gauge) >= facts().gauges.size()) __builtin_trap();
        if (body.size() > kMaxRequestBody) __builtin_trap();
    } catch (const BadRequest& e) {
        if (e.status != 400 && e.status != 404 && e.status != 405) __builtin_trap();
        if (std::string_view(e.what()).empty()) __builtin_trap();
    }
    return 0;
}
