// Mouse dispatch on a synthetic gauge: hit testing on box edges, row flags,
// repeats while held, null functions, right clicks; events through the real
// trigger_key_event forwarder into the host's log.
#include <gtest/gtest.h>

#include "frame/module.h"
#include "synthetic.h"

namespace {

// Packs the click point as x * 1000 + y into the event, so a press at (12, 22) logs 12022 and
// shows which point reached the function.
int32_t GAUGE_CALL click_a(PIXPOINT* p, uint32_t) {
    trigger_key_event(0xA, static_cast<uint32_t>(p->x * 1000 + p->y));
    return 1;
}
int32_t GAUGE_CALL click_b(PIXPOINT*, uint32_t) {
    trigger_key_event(0xB, 0);
    return 1;
}

// Builds a child mouse row with cursor 5 and no help id; its box is given as x, y, width, height.
MOUSERECT row(PIXBOX box, uint32_t flags, MOUSE_FUNCTION fn) {
    return {.row_type = MOUSE_CHILD, .box = box, .cursor = 5, .help_id = 0, .mouse_flags = flags, .event = 0,
            .function = fn};
}

struct MouseModule {
    ELEMENT_STATIC_IMAGE face{.header = synthetic::header(ELEMENT_KIND_STATIC_IMAGE, 1, {0, 0}, 0x01)};
    // Four 5 by 4 boxes at x 10, 30, 50 and 60 on y 20: a plain left click, one that repeats while
    // held, one with no function and one with no flags.
    synthetic::Module m{{&face.header},
                        {row({10, 20, 5, 4}, MOUSE_LEFTSINGLE, click_a),
                         row({30, 20, 5, 4}, MOUSE_LEFTSINGLE | MOUSE_DOWN_REPEAT, click_b),
                         row({50, 20, 5, 4}, MOUSE_LEFTSINGLE, nullptr),
                         row({60, 20, 5, 4}, 0, click_a)}};
    MouseModule() { m.bitmaps[1] = synthetic::solid(40, 40, 0x101010); }
    zephel::Host& host() { return m.host(); }
};

TEST(Mouse, BoxCoversXToXPlusWidthMinusOne) {
    MouseModule t;
    const zephel::Gauge& g = t.host().gauge("Test");
    const struct {
        int x, y;
        bool inside;
    } cases[] = {{10, 20, true},  {14, 23, true},  {14, 20, true},  {10, 23, true},
                 {15, 20, false}, {10, 24, false}, {9, 21, false},  {12, 19, false}};
    // Row 0 spans x 10 to 14 and y 20 to 23; hit must return that row on each edge pixel and not
    // one pixel past it.
    for (const auto& c : cases) {
        const zephel::MouseRow* r = zephel::Host::hit(g, c.x, c.y);
        EXPECT_EQ(r == g.child_rows()[0], c.inside) << c.x << "," << c.y;
    }
}

TEST(Mouse, LeftClickCallsTheRowFunctionWithThePoint) {
    MouseModule t;
    const zephel::PressResult r = t.host().press("Test", 12, 22);
    t.host().release();
    EXPECT_TRUE(r.called);
    EXPECT_EQ(r.result, 1);
    // The press reports the call and its return value 1, and the log holds one event carrying the
    // packed point.
    EXPECT_EQ(t.host().key_events(), (std::vector<zephel::KeyEvent>{{0xA, 12022, 0, 0}}));
}

TEST(Mouse, NoCallForRightClicksNullFunctionsOrRowsWithoutTheFlag) {
    MouseModule t;
    // Each press below reaches the host without sending anything; the empty log after release and
    // a tick shows that none of them left a repeat behind either.
    EXPECT_FALSE(t.host().press("Test", 12, 22, zephel::MouseButton::Right).called);
    const zephel::PressResult null_row = t.host().press("Test", 52, 22);
    EXPECT_NE(null_row.row, nullptr);
    EXPECT_FALSE(null_row.called);
    EXPECT_FALSE(t.host().press("Test", 62, 22).called);
    // (0, 0) lies outside every box, so no row is reported.
    EXPECT_EQ(t.host().press("Test", 0, 0).row, nullptr);
    t.host().release();
    t.host().tick();
    EXPECT_TRUE(t.host().key_events().empty());
}

TEST(Mouse, RepeatRowCalledAgainEachTickWhileHeld) {
    MouseModule t;
    // Ticking once before the press makes the press land on tick 1, which the expected events
    // below count from.
    t.host().tick();
    t.host().press("Test", 31, 21);
    t.host().tick();
    t.host().tick();
    t.host().tick();
    t.host().release();
    t.host().tick();
    t.host().tick();
    // The press on tick 1, a repeat on each of ticks 2 to 4, none once let go.
    const std::vector<zephel::KeyEvent> expected = {{0xB, 0, 1, 0}, {0xB, 0, 2, 0}, {0xB, 0, 3, 0}, {0xB, 0, 4, 0}};
    EXPECT_EQ(t.host().key_events(), expected);
}

// Row 0 lacks MOUSE_DOWN_REPEAT, so holding it through two ticks adds nothing to the single press
// event.
TEST(Mouse, SingleClickRowNotRepeatedWhileHeld) {
    MouseModule t;
    t.host().press("Test", 11, 21);
    t.host().tick();
    t.host().tick();
    EXPECT_EQ(t.host().key_events().size(), 1u);
}

}  // namespace
