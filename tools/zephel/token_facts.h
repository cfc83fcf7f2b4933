// What the workbench knows about each token the module reads, in one table:
// the number (by the module's own name for it in frame/simulator.h), the
// short name the command line, scenarios and the page use, the unit, the
// span the instrument shows, and the control the aircraft loop follows to
// move it. The command line's token names and labels, the page's sliders and
// hints and the scenario reader's checks all read this table.
//
// It lives on the host side: the module needs only the numbers, and keeping
// the table out of frame/ leaves the module exactly as it was built.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "frame/simulator.h"

namespace zephel::cli {

// The panel control whose clicks the aircraft loop turns into a token's
// value: anything else setting that token is overwritten on the next tick.
struct TokenOwner {
    const char* control = nullptr;  // "undercarriage lever"; none: nothing moves the token by itself
    const char* gesture = nullptr;  // how the page's hint says to work it: "click" or "hold"
};

struct TokenFact {
    uint32_t token;
    const char* name;
    const char* unit;
    double min, max;  // the instrument's span, a little past its stops (the page's slider)
    TokenOwner owner = {};

    bool owned() const { return owner.control != nullptr; }
};

// In number order.
inline constexpr TokenFact kTokenFacts[] = {
    {TOKEN_AIRSPEED_KNOTS, "airspeed", "knots", 0, 420},
    {TOKEN_SLIP_BALL, "slip", "ball position, -127 to 127", -127, 127},
    {TOKEN_PITCH, "pitch", "degrees, nose up positive", -90, 90},
    {TOKEN_BANK, "bank", "degrees, right wing down positive", -180, 180},
    {TOKEN_HEADING, "heading", "degrees", 0, 360},
    {TOKEN_SET_COURSE, "course", "degrees, set course", 0, 360, {"course knob", "hold"}},
    {TOKEN_FLAP_POSITION, "flaps", "0 up to 16383 down", 0, POSITION_FULLY_DOWN, {"flap lever", "click"}},
    {TOKEN_GEAR_POSITION, "gear", "0 up to 16383 down", 0, POSITION_FULLY_DOWN, {"undercarriage lever", "click"}},
    {TOKEN_HEIGHT_ABOVE_GROUND, "height", "metres above ground", 0, 800},
};

// Each number and each name once, numbers rising: a lookup by either finds
// the one row, and lists come out in number order.
constexpr bool token_facts_in_order() {
    const std::span<const TokenFact> facts(kTokenFacts);
    for (size_t i = 0; i < facts.size(); ++i) {
        if (i > 0 && facts[i].token <= facts[i - 1].token) return false;
        for (size_t j = 0; j < i; ++j)
            if (std::string_view(facts[i].name) == facts[j].name) return false;
        if (!(facts[i].min < facts[i].max)) return false;
    }
    return true;
}
static_assert(token_facts_in_order(), "token facts: numbers rising, names unique, each span non-empty");

inline const TokenFact* token_fact(uint32_t token) {
    for (const TokenFact& f : kTokenFacts)
        if (f.token == token) return &f;
    return nullptr;
}

inline const TokenFact* token_fact(std::string_view name) {
    for (const TokenFact& f : kTokenFacts)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace zephel::cli
