// A module in the emulator together with the host's model of its records,
// for the tests that drive the emulated machine call by call; and the sites
// they call, found through the model.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/emu/emulated_backend.h"
#include "host/model.h"

namespace emu_test {

// The module at `path` mapped in the emulator, unchecked (the wrong fixture
// module's records would be refused), with its model read once.
struct Emulated {
    zephel::EmulatedBackend backend;
    emu::EmulatedModule& m;
    zephel::Module model;

    explicit Emulated(gau::PeImage image, emu::EmulatedModule::Options machine = {})
        : backend(std::move(image), {.machine = machine, .check_records = false}),
          m(backend.module()),
          model(zephel::read_module(backend)) {}
    explicit Emulated(const char* path, emu::EmulatedModule::Options machine = {})
        : Emulated(gau::PeImage::load(path), machine) {}
};

inline uint32_t address32(zephel::Address a) { return static_cast<uint32_t>(a); }

// One value callback of one element: where it is named and the current value it reads.
struct CallbackSite {
    std::string gauge;
    uint32_t element;
    uint32_t callback;
    uint32_t value;  // the current value of the binding the callback reads
    std::string axis;
};

inline std::vector<CallbackSite> callback_sites(const Emulated& e) {
    std::vector<CallbackSite> out;
    for (const zephel::Gauge& g : e.model.gauges) {
        for (const zephel::Element& el : g.elements) {
            auto add = [&](zephel::Address callback, const zephel::Binding& binding, const char* axis) {
                if (callback) out.push_back({g.name, address32(el.address), address32(callback), address32(binding.value), axis});
            };
            add(el.callback, el.source, "icon");
            add(el.callback_x, el.source_x, "x");
            add(el.callback_y, el.source_y, "y");
            add(el.callback_rotation, el.source_rotation, "rotation");
        }
    }
    return out;
}

struct MouseSite {
    std::string gauge;
    int row;
    uint32_t function;
};

inline std::vector<MouseSite> mouse_sites(const Emulated& e) {
    std::vector<MouseSite> out;
    for (const zephel::Gauge& g : e.model.gauges)
        for (size_t i = 0; i < g.mouse_rows.size(); ++i)
            if (g.mouse_rows[i].function) out.push_back({g.name, static_cast<int>(i), address32(g.mouse_rows[i].function)});
    return out;
}

}  // namespace emu_test
