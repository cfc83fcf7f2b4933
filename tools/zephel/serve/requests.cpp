/*
 * Turns an HTTP method, path and body into one typed Request, or throws BadRequest with a status
 * and a message for the page. parse_request checks the body size first, then matches the path in a
 * fixed order: pages, state and pictures for GET or HEAD, then commands for POST. A command's body
 * passes through body_object, which limits nesting, requires an object and refuses unknown fields.
 * Its fields are then checked against the module's PanelFacts. A path matching nothing gets 404.
 */
#include "requests.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>

#include "tools/zephel/output/cut_short.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/panelcfg/reader.h"
#include "tools/zephel/tokens.h"

namespace zephel::cli {

namespace {

using nlohmann::json;

// Every refusal of a request's content is a 400. Being noreturn, bad can end a branch that would
// otherwise have to return a value.
[[noreturn]] void bad(const std::string& message) { throw BadRequest(400, message); }

// A value as it appears in a message: cut short, and bytes that are not
// UTF-8 (a path may carry any) shown as replacement characters. Values are
// at most kMaxJsonDepth deep here, so printing them cannot recurse far.
std::string shown(const json& v) { return cut_short(v.dump(-1, ' ', false, json::error_handler_t::replace)); }
// Wraps text as a JSON string so that bytes which are not UTF-8 are replaced the same way shown
// replaces them.
std::string shown_text(std::string_view text) { return shown(json(std::string(text))); }

// Refuses a body nested deeper than kMaxJsonDepth before anything builds or
// walks it; syntax errors are left to the parser that follows, which says
// where they are.
void check_nesting(std::string_view body) {
    // The SAX pass builds no values; it only counts the objects and arrays open.
    struct Depth : nlohmann::json_sax<json> {
        size_t depth = 0;
        bool too_deep = false;
        bool enter() {
            // Returning false stops the parse at the first level past the limit, so a deep body is
            // never walked to its end.
            too_deep = ++depth > kMaxJsonDepth;
            return !too_deep;
        }
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return enter(); }
        bool key(string_t&) override { return true; }
        bool end_object() override { return --depth, true; }
        bool start_array(std::size_t) override { return enter(); }
        bool end_array() override { return --depth, true; }
        // A syntax error ends the pass quietly. too_deep stays false, and json::parse reports the
        // error below.
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    } sax;
    // Not strict, so anything after the first value does not matter to this count.
    json::sax_parse(body.begin(), body.end(), &sax, nlohmann::detail::input_format_t::json, false);
    if (sax.too_deep)
        bad("the body is nested more than " + std::to_string(kMaxJsonDepth) +
            " levels deep; the requests here need no more than 5");
}

// Names only the types the messages need; integers, unsigned values and floats all fall to the
// default.
std::string kind(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "true/false";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "a list";
        case json::value_t::object: return "an object";
        default: return "a number";
    }
}

// The body as a JSON object whose fields are all among `allowed`; an empty
// body is an empty object.
json body_object(std::string_view body, std::initializer_list<const char*> allowed) {
    // An empty body counts as {}, so commands without fields may be posted with no body at all.
    if (body.empty()) return json::object();
    check_nesting(body);
    // Parsed without exceptions; a discarded result marks a syntax error.
    json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded()) bad("the body is not valid JSON; send an object such as {\"token\": \"airspeed\", \"value\": 200}");
    if (!doc.is_object()) bad("the body must be a JSON object {...}, not " + kind(doc));
    // The first field not in `allowed` refuses the request and lists the fields that are allowed.
    // With an empty list, any field is refused.
    for (const auto& item : doc.items())
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return item.key() == a; })) {
            std::string list;
            for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
            bad("unknown field " + shown_text(item.key()) + (list.empty() ? "; this request takes none" : "; expected " + list));
        }
    return doc;
}

const json& field(const json& doc, const char* name) {
    if (!doc.contains(name)) bad(std::string("missing field \"") + name + "\"");
    return doc[name];
}

// Floats such as 3.0 are not integers here. Unsigned values above hi are caught before
// get<int64_t> can wrap them, so 18446744073709551615 with hi 4294967295 is refused instead of
// read as -1.
int64_t integer(const json& v, const char* name, int64_t lo, int64_t hi) {
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(hi)) ||
        v.get<int64_t>() < lo || v.get<int64_t>() > hi)
        bad(std::string("\"") + name + "\" must be a whole number from " + std::to_string(lo) + " to " +
            std::to_string(hi) + ", not " + shown(v));
    return v.get<int64_t>();
}

// Integers are accepted too and read as double. The range printed with %g appears as, for example,
// 0.1 to 10.
double number(const json& v, const char* name, double lo, double hi) {
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < lo || v.get<double>() > hi) {
        char range[96];
        std::snprintf(range, sizeof range, " must be a number from %g to %g, not ", lo, hi);
        bad(std::string("\"") + name + "\"" + range + shown(v));
    }
    return v.get<double>();
}

std::string token_list(const PanelFacts& facts) {
    std::string s;
    for (const TokenControl& t : facts.tokens) s += (s.empty() ? "" : ", ") + t.name + " (" + std::to_string(t.token) + ")";
    return s;
}

// The index into facts.gauges. Requests carry this index, not the name.
int gauge_of(const json& v, const PanelFacts& facts) {
    if (!v.is_string()) bad("\"gauge\" must be a gauge name, not " + kind(v));
    const int g = facts.gauge_index(v.get<std::string>());
    if (g < 0) {
        std::string names;
        for (const GaugeFacts& f : facts.gauges) names += (names.empty() ? "\"" : ", \"") + f.name + "\"";
        bad("unknown gauge " + shown(v) + "; the module's gauges are " + names);
    }
    return g;
}

request::SetToken set_token(std::string_view body, const PanelFacts& facts) {
    const json doc = body_object(body, {"token", "value"});
    const json& t = field(doc, "token");
    std::optional<uint32_t> token;
    // A token may be text, read by token_from_text, or an unsigned number that fits in 32 bits.
    // Negatives, floats and larger numbers leave `token` empty and are refused as unknown.
    if (t.is_string()) token = token_from_text(t.get<std::string>());
    else if (t.is_number_unsigned() && t.get<uint64_t>() <= 0xFFFFFFFFu) token = static_cast<uint32_t>(t.get<uint64_t>());
    const TokenControl* control = token ? facts.token(*token) : nullptr;
    if (!control) bad("unknown token " + shown(t) + "; the panel reads " + token_list(facts));
    // A token with an owner hint is refused, with the hint as the reason.
    if (!control->owner_hint.empty()) bad("token " + control->name + " is " + control->owner_hint);
    const json& v = field(doc, "value");
    std::optional<double> value;
    if (v.is_number()) value = v.get<double>();
    else if (v.is_string()) value = parse_number(v.get<std::string>());  // as --set reads it
    if (!value) bad("\"value\" must be a number, or \"nan\", \"inf\" or \"-inf\"; " + shown(v) + " is none of these");
    return {control->token, *value};
}

request::SetFailure set_failure(std::string_view body, const PanelFacts& facts) {
    const json doc = body_object(body, {"key", "active"});
    // The key must first fit in 32 bits, then be one the module lists.
    const auto key = static_cast<uint32_t>(integer(field(doc, "key"), "key", 0, 0xFFFFFFFF));
    if (std::find(facts.failure_keys.begin(), facts.failure_keys.end(), key) == facts.failure_keys.end()) {
        std::string keys;
        for (uint32_t k : facts.failure_keys) keys += (keys.empty() ? "" : ", ") + std::to_string(k);
        bad("failure key " + std::to_string(key) + " is not one the module lists; it lists " + keys);
    }
    const json& a = field(doc, "active");
    if (!a.is_boolean()) bad("\"active\" must be true or false, not " + shown(a));
    return {key, a.get<bool>()};
}

request::Press press(std::string_view body, const PanelFacts& facts) {
    const json doc = body_object(body, {"gauge", "x", "y"});
    const int g = gauge_of(field(doc, "gauge"), facts);
    const GaugeFacts& f = facts.gauges[static_cast<size_t>(g)];
    // Read as 64-bit but limited to the int32 range, so the casts to int below are exact.
    const auto x = integer(field(doc, "x"), "x", INT32_MIN, INT32_MAX);
    const auto y = integer(field(doc, "y"), "y", INT32_MIN, INT32_MAX);
    // A pixel of the gauge itself: a 100x50 gauge takes x from 0 to 99 and y from 0 to 49.
    if (x < 0 || y < 0 || x >= f.width || y >= f.height)
        bad("(" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the gauge: \"" + f.name +
            "\" covers x 0 to " + std::to_string(f.width - 1) + " and y 0 to " + std::to_string(f.height - 1));
    return {g, static_cast<int>(x), static_cast<int>(y)};
}

const ScreenFacts& screen_of(const PanelFacts& facts) {
    // Every screen request needs the server to have been started with a panel.cfg.
    if (!facts.screen) bad("the server shows no panel.cfg; start it with --panel PATH to place gauges on a screen");
    return *facts.screen;
}

int window_of(const json& v, const ScreenFacts& screen) {
    // Range-checked first, then it must be one of the panel's windows.
    const auto n = integer(v, "window", 0, kMaxCfgNumber);
    if (std::find(screen.windows.begin(), screen.windows.end(), n) == screen.windows.end()) {
        std::string numbers;
        for (int w : screen.windows) numbers += (numbers.empty() ? "" : ", ") + std::to_string(w);
        bad("the panel has no window " + std::to_string(n) + "; its windows are " + numbers);
    }
    return static_cast<int>(n);
}

request::ScreenPress screen_press(std::string_view body, const PanelFacts& facts) {
    const ScreenFacts& screen = screen_of(facts);
    const json doc = body_object(body, {"x", "y"});
    const auto x = integer(field(doc, "x"), "x", INT32_MIN, INT32_MAX);
    const auto y = integer(field(doc, "y"), "y", INT32_MIN, INT32_MAX);
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height)
        bad("(" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the screen: it covers x 0 to " +
            std::to_string(screen.width - 1) + " and y 0 to " + std::to_string(screen.height - 1));
    return {static_cast<int>(x), static_cast<int>(y)};
}

request::ShowWindow show_window(std::string_view body, const PanelFacts& facts) {
    const ScreenFacts& screen = screen_of(facts);
    const json doc = body_object(body, {"window", "visible"});
    const int w = window_of(field(doc, "window"), screen);
    const json& v = field(doc, "visible");
    if (!v.is_boolean()) bad("\"visible\" must be true or false, not " + shown(v));
    return {w, v.get<bool>()};
}

// "/api/screen/window/NN.png" -> NN, one of the panel's windows, its number
// written as the panel.cfg section names it: two digits at least (07, 112).
request::WindowPicture window_picture(std::string_view name, const PanelFacts& facts) {
    const ScreenFacts& screen = screen_of(facts);
    constexpr std::string_view png = ".png";
    // digits is the name without ".png". When there is no ".png", the check below refuses the name
    // anyway.
    const std::string_view digits = name.substr(0, name.ends_with(png) ? name.size() - png.size() : name.size());
    int n = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The text must equal cfg_number(n), so the same number with more or fewer leading zeros is
    // refused. from_chars must also use every character, which rules out trailing text.
    if (!name.ends_with(png) || ec != std::errc() || end != digits.data() + digits.size() || n < 0 ||
        n > kMaxCfgNumber || digits != cfg_number(n))
        bad("a window picture is /api/screen/window/NN.png, NN its number with two digits at least (07, 112)");
    // n is passed on as JSON, so the membership check and its message are the same as for a posted
    // window.
    return {window_of(n, screen)};
}

request::Loop loop(std::string_view body) {
    const json doc = body_object(body, {"paused", "speed"});
    request::Loop l;
    // Both fields are optional; one that is absent keeps request::Loop's default.
    if (doc.contains("paused")) {
        if (!doc["paused"].is_boolean()) bad("\"paused\" must be true or false, not " + shown(doc["paused"]));
        l.paused = doc["paused"].get<bool>();
    }
    if (doc.contains("speed")) l.speed = number(doc["speed"], "speed", 0.1, 10.0);
    return l;
}

}  // namespace

Request parse_request(std::string_view method, std::string_view path, std::string_view body, const PanelFacts& facts) {
    // Checked before anything parses the body.
    if (body.size() > kMaxRequestBody)
        bad("the body of " + std::to_string(body.size()) + " bytes is over the limit of " +
            std::to_string(kMaxRequestBody) + " bytes");
    // HEAD is taken wherever GET is.
    const bool get = method == "GET" || method == "HEAD";
    const bool post = method == "POST";
    // A known path asked with the wrong method gets 405 and names the method it takes.
    auto want = [&](bool ok, const char* allowed) {
        if (!ok) throw BadRequest(405, shown_text(path) + " answers " + allowed + " only");
    };
    // For commands without fields: this accepts an empty body or {} and refuses any field.
    auto no_body = [&] { body_object(body, {}); };

    // The comma operator runs want first, so a wrong method throws before a Request is made.
    if (path == "/" || path == "/index.html") return want(get, "GET"), request::Page{"index.html"};
    if (path == "/panel.css") return want(get, "GET"), request::Page{"panel.css"};
    if (path == "/panel.js") return want(get, "GET"), request::Page{"panel.js"};
    if (path == "/png.js") return want(get, "GET"), request::Page{"png.js"};
    if (path == "/api/panel") return want(get, "GET"), request::Panel{};
    if (path == "/api/events") return want(get, "GET"), request::Events{};
    if (path == "/api/state") return want(get, "GET"), request::State{};
    if (path == "/api/snapshot.png") return want(get, "GET"), request::Snapshot{};
    if (path == "/api/recording") return want(get, "GET"), request::Recording{};
    constexpr std::string_view gauge_prefix = "/api/gauge/", png = ".png";
    if (path.starts_with(gauge_prefix)) {
        want(get, "GET");
        std::string_view name = path.substr(gauge_prefix.size());
        if (!name.ends_with(png)) bad("a gauge picture is /api/gauge/NAME.png");
        name.remove_suffix(png.size());
        // The name from the path goes through the same check as a posted "gauge" field, with the
        // same message.
        return request::GaugePicture{gauge_of(json(std::string(name)), facts)};
    }

    // screen_of is called only for its check.
    if (path == "/api/screen/outside.png") return want(get, "GET"), screen_of(facts), request::OutsidePicture{};
    constexpr std::string_view window_prefix = "/api/screen/window/";
    // Only a path longer than the prefix is a picture. The bare /api/screen/window falls through
    // to the POST below.
    if (path.starts_with(window_prefix) && path.size() > window_prefix.size())
        return want(get, "GET"), Request{window_picture(path.substr(window_prefix.size()), facts)};
    if (path == "/api/screen/press") return want(post, "POST"), Request{screen_press(body, facts)};
    if (path == "/api/screen/window") return want(post, "POST"), Request{show_window(body, facts)};

    if (path == "/api/token") return want(post, "POST"), Request{set_token(body, facts)};
    if (path == "/api/failure") return want(post, "POST"), Request{set_failure(body, facts)};
    if (path == "/api/press") return want(post, "POST"), Request{press(body, facts)};
    if (path == "/api/loop") return want(post, "POST"), Request{loop(body)};
    struct Plain {
        std::string_view path;
        Command command;
    };
    // Commands that carry no fields, matched by exact path.
    static const Plain plain[] = {
        {"/api/release", request::Release{}},          {"/api/step", request::Step{}},
        {"/api/reset", request::Reset{}},              {"/api/scenario/play", request::PlayScenario{}},
        {"/api/scenario/pause", request::PauseScenario{}}, {"/api/scenario/close", request::CloseScenario{}},
        {"/api/record/start", request::StartRecording{}}, {"/api/record/stop", request::StopRecording{}},
    };
    for (const Plain& p : plain)
        if (path == p.path) return want(post, "POST"), no_body(), p.command;
    if (path == "/api/scenario/seek") {
        want(post, "POST");
        const json doc = body_object(body, {"at"});
        // A seek time runs from 0 to 600 seconds.
        return request::SeekScenario{number(field(doc, "at"), "at", 0.0, 600.0)};
    }
    if (path == "/api/scenario") {
        want(post, "POST");
        // This body is the scenario itself, so it skips body_object, but it still gets the nesting
        // limit before parse_scenario reads it.
        check_nesting(body);
        try {
            return request::LoadScenario{parse_scenario(body, "scenario")};
        } catch (const Failure& e) {
            // The reader's message becomes a 400; bad never returns, so the loop never falls
            // through to the 404.
            bad(e.what());
        }
    }
    // Any path not matched above, whatever the method.
    throw BadRequest(404, "no such page: " + shown_text(path));
}

}  // namespace zephel::cli
