// A gauge read by one needle (or turning card), for its own test suite:
//
//   constexpr NeedleGauge kRadioAltimeter{"Radio_Altimeter", 614, 1, {150, 150}};
//   using RadioAltimeterTest = NeedleGaugeTest<kRadioAltimeter>;
//   TEST_P(RadioAltimeterTest, ...) { EXPECT_NEAR(settle(375.0).angle, 359.98, 0.01); }
//   INSTANTIATE_ON_EVERY_BACKEND(RadioAltimeterTest);
#pragma once

#include <cstddef>
#include <cstdint>

#include "gauge_fixture.h"
#include "needle_pictures.h"

struct NeedleGauge {
    const char* name;
    uint32_t token;  // the value the needle shows
    size_t element;  // the needle's index in drawing order
    needle_pictures::Pivot pivot;
};

// A value fed to the needle and the direction it stands at, in degrees
// clockwise from straight up.
struct Reading {
    double value;
    double degrees;
};

template <const NeedleGauge& G>
class NeedleGaugeTest : public GaugeTest {
protected:
    static constexpr const char* kGauge = G.name;
    static constexpr size_t kNeedle = G.element;
    static constexpr needle_pictures::Pivot kPivot = G.pivot;

    void feed(double value) { set_token(G.token, value); }
    // Feeds `value` and ticks until the needle stands where its table puts it.
    const zephel::ElementState& settle(double value) { return settle_needle(kGauge, kNeedle, G.token, value); }
    const zephel::ElementState& needle() { return state(kGauge, kNeedle); }
};
