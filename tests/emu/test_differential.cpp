// The same values through three backends: the linked native module, the
// shipped .gau in the emulator, and the shipped .gau loaded by Windows' own
// loader under Wine, run on the real processor's x87 unit. Every value
// callback must return the same bit pattern and send the same key events for
// not-a-number payloads, infinities, signed zeros, subnormals, the neighbours
// of every threshold and random values; every mouse function the same result
// and events.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <tuple>

#include "host/emu/emulated_backend.h"
#include "host/model.h"
#include "host/native_backend.h"
#include "host/wine/wine_backend.h"

namespace {

using zephel::Address;
using zephel::Backend;

struct Recorder final : zephel::PanelServices {
    std::vector<std::pair<uint32_t, uint32_t>> events;
    int element_calls = 0;
    void element_list(int, Address, uint32_t) override { ++element_calls; }
    void trigger_key_event(uint32_t event, uint32_t parameter) override { events.push_back({event, parameter}); }
};

struct Site {
    std::string where;  // gauge, element index, axis
    Address element;
    Address routine;
    Address value;      // the current value of the binding the callback reads
};

// The sites, as the host's model of the module names them.
std::vector<Site> callback_sites(const Backend& b) {
    std::vector<Site> out;
    for (const zephel::Gauge& g : zephel::read_module(b).gauges)
        for (size_t i = 0; i < g.elements.size(); ++i) {
            const zephel::Element& e = g.elements[i];
            auto add = [&](Address fn, const zephel::Binding& source, const char* axis) {
                if (fn) out.push_back({g.name + " element " + std::to_string(i) + " " + axis, e.address, fn, source.value});
            };
            add(e.callback, e.source, "icon");
            add(e.callback_x, e.source_x, "x");
            add(e.callback_y, e.source_y, "y");
            add(e.callback_rotation, e.source_rotation, "rotation");
        }
    return out;
}

std::vector<Site> mouse_sites(const Backend& b) {
    std::vector<Site> out;
    for (const zephel::Gauge& g : zephel::read_module(b).gauges)
        for (size_t i = 0; i < g.mouse_rows.size(); ++i)
            if (g.mouse_rows[i].type != MOUSE_RECT_EOL && g.mouse_rows[i].function)
                out.push_back({g.name + " mouse row " + std::to_string(i), 0, g.mouse_rows[i].function, 0});
    return out;
}

double from_bits(uint64_t bits) { return std::bit_cast<double>(bits); }

// Specials, the neighbours of every threshold the callbacks compare
// against, and random values.
std::vector<double> test_values() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {
        0.0, -0.0, inf, -inf,
        from_bits(0x7FF8000000000000ull), from_bits(0xFFF8000000000000ull),  // quiet NaNs
        from_bits(0x7FF8DEADBEEF1234ull), from_bits(0xFFFC0000CAFE0001ull),  // quiet NaNs with payloads
        from_bits(0x7FF0000000000001ull), from_bits(0xFFF4000000000000ull),  // signalling NaNs
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        from_bits(0x000FFFFFFFFFFFFFull), from_bits(0x800FFFFFFFFFFFFFull),  // largest subnormals
        DBL_MIN, -DBL_MIN, DBL_MAX, -DBL_MAX, 1.0, -1.0,
    };
    // 97.19 kt (slats), 16383 (gear down), +-43 (pitch), 0 and 360 (strips),
    // and the values on either side of 180 and 90 that the strips pass.
    for (double t : {97.19, 180.0 / 1.852, 16383.0, 43.0, -43.0, 0.0, 360.0, 180.0, 90.0, 720.0, -360.0}) {
        double up = t, down = t;
        v.push_back(t);
        for (int i = 0; i < 3; ++i) {
            up = std::nextafter(up, inf);
            down = std::nextafter(down, -inf);
            v.push_back(up);
            v.push_back(down);
        }
        v.push_back(t + 0.001);
        v.push_back(t - 0.001);
    }
    std::mt19937_64 rng(20260101);
    std::uniform_real_distribution<double> range(-1000.0, 20000.0);
    for (int i = 0; i < 2000; ++i) {
        v.push_back(from_bits(rng()));  // any bit pattern, NaNs and subnormals included
        v.push_back(range(rng));
    }
    return v;
}

std::string bits(double d) {
    char t[64];
    std::snprintf(t, sizeof t, "%.17g (0x%016llx)", d, static_cast<unsigned long long>(std::bit_cast<uint64_t>(d)));
    return t;
}

class ThreeBackends : public ::testing::Test {
protected:
    // One of each for the whole suite: the Wine one is a Wine process.
    static void SetUpTestSuite() {
        try {
            native = new zephel::NativeBackend();
            emulated = new zephel::EmulatedBackend(ZEPHEL_GAU_PATH);
            wine = new zephel::WineBackend(ZEPHEL_GAU_PATH);
        } catch (const std::exception& e) {
            setup_error = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete native;
        delete emulated;
        delete wine;
    }
    static inline zephel::NativeBackend* native = nullptr;
    static inline zephel::EmulatedBackend* emulated = nullptr;
    static inline zephel::WineBackend* wine = nullptr;
    static inline std::string setup_error;

    Recorder services[3];
    Backend* backends[3] = {native, emulated, wine};
    static constexpr const char* NAMES[3] = {"native", "emulated", "wine"};

    void SetUp() override {
        ASSERT_EQ(setup_error, "");
        for (int i = 0; i < 3; ++i) backends[i]->install_services(services[i]);
    }
    void TearDown() override {
        if (!setup_error.empty()) return;
        for (int i = 0; i < 3; ++i) backends[i]->uninstall_services(services[i]);
    }
    void clear_events() {
        for (Recorder& r : services) r.events.clear();
    }
};

TEST_F(ThreeBackends, FindTheSameCallbacksAndMouseFunctions) {
    const auto a = callback_sites(*native);
    const auto ma = mouse_sites(*native);
    EXPECT_FALSE(a.empty());
    EXPECT_FALSE(ma.empty());
    for (int k = 1; k < 3; ++k) {
        SCOPED_TRACE(NAMES[k]);
        const auto b = callback_sites(*backends[k]);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].where, b[i].where);
        const auto mb = mouse_sites(*backends[k]);
        ASSERT_EQ(ma.size(), mb.size());
        for (size_t i = 0; i < ma.size(); ++i) EXPECT_EQ(ma[i].where, mb[i].where);
    }
    // The emulator's loader and Windows' put the module at the same base and
    // so give the same addresses.
    const auto e = callback_sites(*emulated), w = callback_sites(*wine);
    for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].routine, w[i].routine) << e[i].where;
}

TEST_F(ThreeBackends, ValueCallbacksAgreeBitForBitWithTheSameEvents) {
    std::vector<Site> sites[3];
    for (int k = 0; k < 3; ++k) sites[k] = callback_sites(*backends[k]);
    ASSERT_EQ(sites[0].size(), sites[1].size());
    ASSERT_EQ(sites[0].size(), sites[2].size());
    const std::vector<double> values = test_values();
    for (size_t s = 0; s < sites[0].size(); ++s) {
        SCOPED_TRACE(sites[0][s].where);
        int mismatches = 0;
        for (double value : values) {
            clear_events();
            double result[3];
            for (int k = 0; k < 3; ++k) {
                backends[k]->write_f64(sites[k][s].value, value);
                result[k] = backends[k]->call_value_callback(sites[k][s].routine, sites[k][s].element);
            }
            for (int k = 1; k < 3; ++k) {
                if (std::bit_cast<uint64_t>(result[0]) == std::bit_cast<uint64_t>(result[k]) &&
                    services[0].events == services[k].events)
                    continue;
                ADD_FAILURE() << "value " << bits(value) << ": native " << bits(result[0]) << " with "
                              << services[0].events.size() << " events, " << NAMES[k] << " " << bits(result[k])
                              << " with " << services[k].events.size() << " events";
                ++mismatches;
            }
            if (mismatches >= 5) break;  // enough to see the pattern
        }
        for (const Recorder& r : services) EXPECT_EQ(r.element_calls, 0);
    }
}

TEST_F(ThreeBackends, MouseFunctionsAgree) {
    std::vector<Site> sites[3];
    for (int k = 0; k < 3; ++k) sites[k] = mouse_sites(*backends[k]);
    ASSERT_EQ(sites[0].size(), sites[1].size());
    ASSERT_EQ(sites[0].size(), sites[2].size());
    std::mt19937 rng(7);
    for (size_t s = 0; s < sites[0].size(); ++s) {
        SCOPED_TRACE(sites[0][s].where);
        for (int i = 0; i < 20; ++i) {
            const auto x = static_cast<int32_t>(rng()), y = static_cast<int32_t>(rng());
            const uint32_t flags = i % 2 ? 0x20000000u : rng();
            clear_events();
            const int32_t expected = native->call_mouse_function(sites[0][s].routine, x, y, flags);
            EXPECT_EQ(services[0].events.size(), 1u);
            for (int k = 1; k < 3; ++k) {
                EXPECT_EQ(backends[k]->call_mouse_function(sites[k][s].routine, x, y, flags), expected) << NAMES[k];
                EXPECT_EQ(services[k].events, services[0].events) << NAMES[k];
            }
        }
    }
}

// The standard routines hand the first gauge's root element and their own
// argument to the same services on every backend.
TEST_F(ThreeBackends, StandardRoutinesReachTheSameServices) {
    struct Logged final : zephel::PanelServices {
        std::vector<std::tuple<int, Address, uint32_t>> calls;
        void element_list(int index, Address element, uint32_t arg) override { calls.push_back({index, element, arg}); }
        void trigger_key_event(uint32_t, uint32_t) override {}
    };
    Logged logs[2];
    zephel::Backend* shipped[2] = {emulated, wine};
    for (int k = 0; k < 2; ++k) {
        zephel::Backend& b = *shipped[k];
        b.uninstall_services(services[k + 1]);
        b.install_services(logs[k]);
        for (const zephel::Gauge& gauge : zephel::read_module(b).gauges) {
            const uint32_t g = static_cast<uint32_t>(gauge.index);
            for (uint32_t i = 0; i < 7; ++i) {
                const Address fn = gauge.routines[i];
                if (i == 1 || i == 4)
                    b.call_routine(fn, 0xC0DE0000u + g * 16 + i);
                else
                    b.call_routine(fn);
            }
        }
        b.uninstall_services(logs[k]);
        b.install_services(services[k + 1]);
    }
    EXPECT_EQ(logs[0].calls.size(), 9u * 7u);
    EXPECT_EQ(logs[0].calls, logs[1].calls);
}

}  // namespace
