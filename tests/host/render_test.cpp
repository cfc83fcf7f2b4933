// Pixel tests of drawing on synthetic gauges: transparency, window masks,
// needle turning, sprite scaling and turning, bilinear against nearest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "host/render.h"
#include "synthetic.h"

namespace {

using zephel::Rgba;
constexpr Rgba kGrey{0x30, 0x30, 0x30, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

TEST(Render, PureBlackShowsWhatLiesBeneath) {
    ELEMENT_STATIC_IMAGE under{.header = synthetic::header(ELEMENT_KIND_STATIC_IMAGE, 1, {0, 0}, 0x01)};
    ELEMENT_STATIC_IMAGE over{.header = synthetic::header(ELEMENT_KIND_STATIC_IMAGE, 2, {0, 0}, 0x01)};
    synthetic::Module m({&under.header, &over.header});
    m.bitmaps[1] = synthetic::bmp(20, 20, [](int x, int) { return x < 10 ? 0x000000u : 0xFF0000u; });
    m.bitmaps[2] = synthetic::bmp(20, 20, [](int, int y) { return y < 10 ? 0x000000u : 0x00FF00u; });
    m.host().tick();
    const zephel::Image img = m.render();
    EXPECT_EQ(img.at(2, 2), Rgba{}) << "black over black: nothing drawn";
    EXPECT_EQ(img.at(15, 2), kRed);
    EXPECT_EQ(img.at(2, 15), kGreen);
    EXPECT_EQ(img.at(15, 15), kGreen);
}

TEST(Render, MovingImageOnlyInsideItsWindowMask) {
    ELEMENT_STATIC_IMAGE face{.header = synthetic::header(ELEMENT_KIND_STATIC_IMAGE, 1, {0, 0}, 0x01)};
    ELEMENT_MOVING_IMAGE strip{.header = synthetic::header(ELEMENT_KIND_MOVING_IMAGE, 2, {5, 5}, 0x03),
                               .source_x = {.token = 0}, .min_x = 0, .max_x = 0, .source_y = {.token = 0},
                               .min_y = 0, .max_y = 0, .callback_x = nullptr, .callback_y = nullptr};
    synthetic::Module m({&face.header, &strip.header});
    m.bitmaps[1] = synthetic::solid(30, 30, 0x303030);
    m.bitmaps[2] = synthetic::solid(20, 10, 0x0000FF);                                           // the picture
    m.bitmaps[3] = synthetic::bmp(10, 10, [](int x, int) { return x < 5 ? 0x010101u : 0u; });  // its window
    m.host().tick();
    const zephel::Image img = m.render();
    EXPECT_EQ(img.at(6, 8), kBlue);
    EXPECT_EQ(img.at(11, 8), kGrey) << "black part of the mask";
    EXPECT_EQ(img.at(20, 8), kGrey) << "beyond the mask, though the picture reaches there";
    EXPECT_EQ(img.at(6, 16), kGrey);
}

TEST(Render, NeedleTurnsAboutItsPivot) {
    NONLINEARITY table[] = {{{20, 0}, 0.0}, {{20, 40}, 1.0}};  // up at 0, down at 1
    ELEMENT_STATIC_IMAGE face{.header = synthetic::header(ELEMENT_KIND_STATIC_IMAGE, 1, {0, 0}, 0x01)};
    ELEMENT_NEEDLE needle{.header = synthetic::header(ELEMENT_KIND_NEEDLE, 2, {20, 20}, 0x03, {2, 1}),
                          .source = {.token = 9}, .nonlinearity = table, .entry_count = 2, .turn_limit = 0};
    synthetic::Module m({&face.header, &needle.header});
    m.bitmaps[1] = synthetic::solid(40, 40, 0x303030);
    // 14 x 3, pivot (2, 1): a white bar on the middle row from the pivot rightwards.
    m.bitmaps[2] = synthetic::bmp(14, 3, [](int x, int y) { return y == 1 && x >= 2 ? 0xFFFFFFu : 0u; });
    const struct {
        double value;
        int x, y;  // a pixel on the needle, 8 pixels from the pivot
        int off_x, off_y;  // one it does not cover
    } cases[] = {{0.0, 20, 12, 28, 20}, {0.5, 28, 20, 20, 28}, {1.0, 20, 28, 12, 20}};
    for (const auto& c : cases) {
        m.host().set_token(9, c.value);
        m.host().tick();
        const zephel::Image img = m.render();
        EXPECT_EQ(img.at(c.x, c.y), kWhite) << c.value;
        EXPECT_EQ(img.at(c.off_x, c.off_y), kGrey) << c.value;
    }
}

TEST(Render, SpriteScaledTurnedAndMasked) {
    ELEMENT_STATIC_IMAGE face{.header = synthetic::header(ELEMENT_KIND_STATIC_IMAGE, 1, {0, 0}, 0x01)};
    ELEMENT_SPRITE card{.header = synthetic::header(ELEMENT_KIND_SPRITE, 2, {0, 0}, 0x01, {30, 30}),
                        .source_x = {.token = 0}, .scale_x = 0.0, .source_y = {.token = 78}, .scale_y = 1.0,
                        .source_rotation = {.token = 80}, .scale_rotation = 1.0, .texture_scale_x = 0.5f,
                        .texture_scale_y = 0.5f, .callback_x = nullptr, .callback_y = nullptr,
                        .callback_rotation = nullptr};
    synthetic::Module m({&face.header, &card.header});
    m.bitmaps[1] = synthetic::solid(60, 60, 0x303030);
    // 20 x 20 texture, red above its middle, blue below: drawn 40 x 40 around (30, 30).
    m.bitmaps[2] = synthetic::bmp(20, 20, [](int, int y) { return y < 10 ? 0xFF0000u : 0x0000FFu; });
    // Window: everything but the right-most ten columns.
    m.bitmaps[3] = synthetic::bmp(60, 60, [](int x, int) { return x < 50 ? 0x010101u : 0u; });

    m.host().tick();
    zephel::Image img = m.render();
    EXPECT_EQ(img.at(30, 12), kRed);
    EXPECT_EQ(img.at(30, 48), kBlue);
    EXPECT_EQ(img.at(30, 8), kGrey) << "texture is 40 pixels tall";
    EXPECT_EQ(img.at(12, 30), kBlue);

    m.host().set_token(80, 90.0);  // a quarter turn clockwise: red now on the right
    m.host().tick();
    img = m.render();
    EXPECT_EQ(img.at(45, 30), kRed);
    EXPECT_EQ(img.at(15, 30), kBlue);
    EXPECT_EQ(img.at(55, 30), kGrey) << "outside the window";

    m.host().set_token(80, 0.0);
    m.host().set_token(78, 5.0);  // shifted down 5: the red/blue line moves to row 35
    m.host().tick();
    img = m.render();
    EXPECT_EQ(img.at(30, 33), kRed);
    EXPECT_EQ(img.at(30, 36), kBlue);
}

TEST(Render, BilinearBlendsFractionalPositionsNearestDoesNot) {
    for (uint32_t flags : {0x01u, 0x81u}) {
        ELEMENT_STATIC_IMAGE face{.header = synthetic::header(ELEMENT_KIND_STATIC_IMAGE, 1, {0, 0}, 0x01)};
        ELEMENT_SLIDER slider{.header = synthetic::header(ELEMENT_KIND_SLIDER, 2, {10, 10}, flags),
                              .source_x = {.token = 7}, .scale_x = 0.5, .source_y = {.token = 0}, .scale_y = 0.0};
        synthetic::Module m({&face.header, &slider.header});
        m.bitmaps[1] = synthetic::solid(30, 30, 0x000040);
        m.bitmaps[2] = synthetic::solid(4, 4, 0xFFFFFF);
        m.host().set_token(7, 1.0);
        m.host().tick();
        const zephel::Image img = m.render();
        const Rgba edge = img.at(10, 12);
        if (flags & 0x80) {
            EXPECT_GT(edge.r, 100);
            EXPECT_LT(edge.r, 160);
            EXPECT_EQ(img.at(12, 12), kWhite);
        } else {
            EXPECT_TRUE(edge == kWhite || edge == (Rgba{0, 0, 0x40, 255})) << int(edge.r);
        }
    }
}

// A keyed bitmap is drawn only where its pixels that are not black can land,
// what bilinear sampling blends into its surroundings included. The first
// layer is composited over the whole picture; the same sprite drawn over a
// keyed-away face must give the same pixels, whatever the turn, stretch and
// sampling. Among the pictures: one visible texel, and none at all.
TEST(Render, SpriteOverNothingMatchesTheSpriteDrawnEverywhere) {
    const struct {
        const char* name;
        std::function<uint32_t(int, int)> rgb;  // 5 x 3, in the middle of a black 60 x 60
    } contents[] = {
        {"nothing", [](int, int) { return 0u; }},
        {"one texel", [](int x, int y) { return x == 2 && y == 1 ? 0xFFFFFFu : 0u; }},
        {"a bar", [](int x, int y) { return y == 1 ? 0x20C040u : x == 4 && y == 0 ? 0xFF0000u : 0u; }},
    };
    const auto draw = [](const std::function<uint32_t(int, int)>& rgb, bool over_face, float scale, uint32_t flags,
                         double rotation) {
        ELEMENT_STATIC_IMAGE face{.header = synthetic::header(ELEMENT_KIND_STATIC_IMAGE, 1, {0, 0}, 0x01)};
        ELEMENT_SPRITE card{.header = synthetic::header(ELEMENT_KIND_SPRITE, 2, {0, 0}, flags, {30, 30}),
                            .source_x = {.token = 0}, .scale_x = 0.0, .source_y = {.token = 0}, .scale_y = 0.0,
                            .source_rotation = {.token = 80}, .scale_rotation = 1.0, .texture_scale_x = scale,
                            .texture_scale_y = scale, .callback_x = nullptr, .callback_y = nullptr,
                            .callback_rotation = nullptr};
        std::vector<ELEMENT_HEADER*> chain{&card.header};
        if (over_face) chain.insert(chain.begin(), &face.header);
        synthetic::Module m(chain);
        m.bitmaps[1] = synthetic::solid(60, 60, 0);
        m.bitmaps[2] = synthetic::bmp(60, 60, [&](int x, int y) {
            x -= 28, y -= 29;
            return x >= 0 && x < 5 && y >= 0 && y < 3 ? rgb(x, y) : 0u;
        });
        m.bitmaps[3] = synthetic::solid(60, 60, 0x010101);
        m.host().set_token(80, rotation);
        m.host().tick();
        return m.render().pixels;
    };
    for (const auto& content : contents)
        for (const float scale : {0.5f, 0.25f})  // stretched enough to cover the picture when first
            for (const uint32_t flags : {0x01u, 0x81u})
                for (const double rotation : {0.0, 17.5, 90.0, 203.0}) {
                    const auto alone = draw(content.rgb, false, scale, flags, rotation);
                    EXPECT_EQ(draw(content.rgb, true, scale, flags, rotation), alone)
                        << content.name << ", stretched " << 1 / scale << " times, flags " << flags << ", turned "
                        << rotation;
                    const bool drawn = std::any_of(alone.begin(), alone.end(), [](uint32_t p) { return p != 0; });
                    EXPECT_EQ(drawn, &content != &contents[0]) << content.name;
                }
}

// A canvas is drawn again over its last picture. Where the first element
// does not reach, or reaches only partly, the new picture is what a fresh
// canvas gives, not what was there before.
TEST(Render, FirstLayerThatLeavesPixelsOutStillClearsThem) {
    const struct {
        const char* name;
        uint32_t flags;
        double shift;  // pixels, both ways
    } cases[] = {
        {"whole pixels", 0x01, 5.0},
        {"a fraction, nearest", 0x01, 2.5},
        {"a fraction, bilinear", 0x81, 2.5},
        {"under a pixel, bilinear", 0x81, 0.25},  // lands on every pixel, the edge ones partly
        {"nowhere", 0x01, std::nan("")},
    };
    for (const auto& c : cases) {
        ELEMENT_SLIDER back{.header = synthetic::header(ELEMENT_KIND_SLIDER, 1, {0, 0}, c.flags),
                            .source_x = {.token = 7}, .scale_x = 1.0, .source_y = {.token = 7}, .scale_y = 1.0};
        ELEMENT_STATIC_IMAGE dot{.header = synthetic::header(ELEMENT_KIND_STATIC_IMAGE, 2, {12, 12}, 0x01)};
        synthetic::Module m({&back.header, &dot.header});
        m.bitmaps[1] = synthetic::bmp(20, 20, [](int x, int y) { return 0x102030u + static_cast<uint32_t>(x * 7 + y); });
        m.bitmaps[2] = synthetic::solid(3, 3, 0xFFFF00);
        zephel::Host& host = m.host();
        const zephel::Gauge& g = host.gauge("Test");
        host.tick();
        const auto opaque = [](const zephel::Image& img) {
            return std::all_of(img.pixels.begin(), img.pixels.end(), [](uint32_t p) { return p >> 24 == 0xFF; });
        };
        ASSERT_TRUE(opaque(host.render(g))) << c.name << ": the first picture is drawn everywhere";
        host.set_token(7, c.shift);
        host.tick();
        const zephel::Image& again = host.render(g);
        EXPECT_FALSE(opaque(again)) << c.name << ": the shifted background leaves pixels out";
        EXPECT_EQ(again.pixels, zephel::render_gauge(g, host.states(g), host.bitmaps()).pixels) << c.name;
    }
}

// `zephel serve` sends a gauge's picture again only when its states no
// longer draw the same: states that draw_same must give the same pixels, and
// every field it compares must move some gauge's picture.
TEST(Render, DrawsSameStandsForThePixels) {
    zephel::NativeBackend backend;
    zephel::Host host(backend);
    for (const auto& [token, value] : {std::pair{61u, 150.0}, {78u, 5.0}, {80u, 20.0}, {84u, 30.0}, {614u, 200.0}})
        host.set_token(token, value);
    host.tick();
    const auto pixels = [&](const zephel::Gauge& g, const std::vector<zephel::ElementState>& states) {
        return zephel::render_gauge(g, states, host.bitmaps()).pixels;
    };
    for (const zephel::Gauge& g : host.module().gauges) {
        std::vector<zephel::ElementState> unread = host.states(g);
        for (zephel::ElementState& e : unread) {
            e.target_angle += 7.0, e.travel += 90.0, e.target_travel -= 3.0, e.frozen = !e.frozen;
            for (zephel::AxisState& a : e.axes) a.token_value += 1.0, a.value += 1.0, a.called_back = !a.called_back;
        }
        EXPECT_TRUE(zephel::draws_same(host.states(g), unread)) << g.name;
        EXPECT_EQ(pixels(g, host.states(g)), pixels(g, unread)) << g.name << ": the renderer reads a field draws_same skips";
    }
    const struct {
        const char* field;
        std::function<void(zephel::ElementState&)> change;
    } read[] = {
        {"angle", [](zephel::ElementState& e) { e.angle = std::fmod(e.angle + 90.0, 360.0); }},
        {"shift_x", [](zephel::ElementState& e) { e.shift_x += 5.0; }},
        {"shift_y", [](zephel::ElementState& e) { e.shift_y += 5.0; }},
        {"rotation", [](zephel::ElementState& e) { e.rotation += 30.0; }},
        {"picture", [](zephel::ElementState& e) { e.picture ^= 1; }},
    };
    for (const auto& f : read) {
        bool moved = false;
        for (const zephel::Gauge& g : host.module().gauges)
            for (size_t i = 0; i < host.states(g).size(); ++i) {
                std::vector<zephel::ElementState> changed = host.states(g);
                f.change(changed[i]);
                EXPECT_FALSE(zephel::draws_same(host.states(g), changed)) << f.field;
                try {
                    moved = moved || pixels(g, host.states(g)) != pixels(g, changed);
                } catch (const std::exception&) {  // no such picture of this element
                }
            }
        EXPECT_TRUE(moved) << f.field << " moves no picture";
    }
    zephel::ElementState nan;
    nan.angle = std::nan("");
    EXPECT_TRUE(zephel::draws_same(nan, nan)) << "a NaN needle would be drawn again every tick";
}

}  // namespace
