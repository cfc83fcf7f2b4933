// The shipped .gau under emulation: for every routine of the module, the
// instructions it executes per call and the time an emulated call takes;
// and the file's size against the bytes of its bitmaps. Beside each emulated
// call, the same call through the Wine backend: a round trip over the pipe to
// the Win32 host program, which runs the routine natively (--no-wine leaves
// those out). Then the update tick of the whole panel through the host on
// each backend (native, emulated, Wine), in microseconds per tick and as
// ratios, printed together at the end.
//
//   build/native/bench/emulated_bench [--gau PATH] [--no-wine] [benchmark flags]
//
// Aims: each value callback and mouse function under 40 instructions; the
// file within 16 KiB of its bitmap payload. The summary before the timings
// says for each whether it holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frame/simulator.h"
#include "host/emu/emulated_backend.h"
#include "host/host.h"
#include "host/model.h"
#include "host/native_backend.h"
#include "host/wine/wine_backend.h"

using zephel::Address;

namespace {

constexpr uint64_t INSTRUCTION_AIM = 40;
constexpr uint64_t SIZE_AIM = 16 * 1024;

struct Quiet final : zephel::PanelServices {
    void element_list(int, Address, uint32_t) override {}
    void trigger_key_event(uint32_t, uint32_t) override {}
};

struct Routine {
    std::string name;
    bool aimed;  // value callbacks and mouse functions carry the 40-instruction aim
    // Makes one call; `variant` picks an input (a value, a point) so that
    // every branch is taken over the variants.
    std::function<void(zephel::Backend&, size_t variant)> call;
    size_t variants = 1;
};

const double VALUES[] = {0.0, -0.0, 50.0, 97.19, 97.2, 16382.0, 16383.0, 42.9, 43.1, -43.1, -1.0, 361.0,
                         180.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};

std::vector<Routine> routines(zephel::Backend& b) {
    const zephel::Module module = zephel::read_module(b);
    std::vector<Routine> out;
    out.push_back({"library entry", false, [](auto& m, size_t v) { m.call_library_entry(static_cast<uint32_t>(v)); }, 4});
    const Address module_routine = module.module_init;
    out.push_back({"module routine", false, [=](auto& m, size_t) { m.call_routine(module_routine); }});
    const char* standard[] = {"query", "install", "initialize", "update", "generate", "draw", "kill"};
    for (uint32_t i = 0; i < 7; ++i) {
        const Address fn = module.gauges.at(0).routines[i];
        const bool with_arg = i == 1 || i == 4;
        out.push_back({std::string("standard routine ") + standard[i], false, [=](auto& m, size_t) {
                           if (with_arg)
                               m.call_routine(fn, 7);
                           else
                               m.call_routine(fn);
                       }});
    }
    for (const zephel::Gauge& g : module.gauges) {
        for (size_t i = 0; i < g.elements.size(); ++i) {
            const zephel::Element& e = g.elements[i];
            auto add = [&](Address fn, const zephel::Binding& source, const char* axis) {
                if (!fn) return;
                const Address element = e.address, value = source.value;
                out.push_back({g.name + " element " + std::to_string(i) + " " + axis + " callback", true,
                               [=](auto& m, size_t v) {
                                   m.write_f64(value, VALUES[v]);
                                   m.call_value_callback(fn, element);
                               },
                               std::size(VALUES)});
            };
            add(e.callback, e.source, "icon");
            add(e.callback_x, e.source_x, "x");
            add(e.callback_y, e.source_y, "y");
            add(e.callback_rotation, e.source_rotation, "rotation");
        }
        for (size_t i = 0; i < g.mouse_rows.size(); ++i) {
            const zephel::MouseRow& row = g.mouse_rows[i];
            if (row.type != MOUSE_RECT_EOL && row.function)
                out.push_back({g.name + " mouse row " + std::to_string(i), true,
                               [fn = row.function](auto& m, size_t v) {
                                   m.call_mouse_function(fn, 10, 20, v ? MOUSE_LEFTSINGLE | MOUSE_DOWN_REPEAT : MOUSE_LEFTSINGLE);
                               },
                               2});
        }
    }
    return out;
}

std::string gau_path = ZEPHEL_GAU_PATH;

void summary(zephel::EmulatedBackend& backend, const std::vector<Routine>& list) {
    std::printf("Instructions per call under emulation (%s):\n", gau_path.c_str());
    std::printf("  %-44s %6s %6s  %s\n", "routine", "fewest", "most", "aim < 40");
    bool all = true;
    for (const Routine& r : list) {
        uint64_t lo = UINT64_MAX, hi = 0;
        for (size_t v = 0; v < r.variants; ++v) {
            r.call(backend, v);
            lo = std::min(lo, backend.last_instruction_count());
            hi = std::max(hi, backend.last_instruction_count());
        }
        const bool ok = hi < INSTRUCTION_AIM;
        all &= ok || !r.aimed;
        std::printf("  %-44s %6llu %6llu  %s\n", r.name.c_str(), static_cast<unsigned long long>(lo),
                    static_cast<unsigned long long>(hi), r.aimed ? (ok ? "yes" : "NO") : "-");
    }
    uint64_t payload = 0;
    for (const auto& [id, dib] : backend.module().image().bitmaps()) payload += dib.size();
    const uint64_t size = backend.module().image().file_size();
    const int64_t over = static_cast<int64_t>(size) - static_cast<int64_t>(payload);
    std::printf("File: %llu bytes; bitmap payload %llu bytes in %zu bitmaps; the rest %lld bytes (aim <= %llu): %s\n",
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(payload),
                backend.module().image().bitmaps().size(), static_cast<long long>(over),
                static_cast<unsigned long long>(SIZE_AIM), over <= static_cast<int64_t>(SIZE_AIM) ? "yes" : "NO");
    std::printf("Every value callback and mouse function under %llu instructions: %s\n\n",
                static_cast<unsigned long long>(INSTRUCTION_AIM), all ? "yes" : "NO");
}

// One update tick of the whole panel through the host, every bound token
// moving, as the simulator runs it. The mean time per tick is kept for the
// comparison printed at the end.
struct TickRun {
    const char* backend;
    double microseconds = 0.0;  // per tick, 0 when not run
};

void tick_panel(zephel::Host& host, benchmark::State& state, TickRun& run) {
    std::vector<uint32_t> tokens;
    for (const zephel::Gauge& g : host.module().gauges)
        for (uint32_t t : g.tokens())
            if (std::find(tokens.begin(), tokens.end(), t) == tokens.end()) tokens.push_back(t);
    double t = 0.0;
    uint64_t ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        t += 1.0 / 18.0;
        for (size_t i = 0; i < tokens.size(); ++i) host.set_token(tokens[i], 50.0 + 40.0 * std::sin(t + i));
        host.tick();
        // The slat control sends an event every tick; the measured loop keeps no log.
        host.clear_key_events();
        ++ticks;
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    run.microseconds = spent.count() / static_cast<double>(std::max<uint64_t>(ticks, 1));
}

void tick_summary(const std::vector<TickRun>& runs) {
    std::printf("\nUpdate tick of the whole panel, microseconds per tick:\n");
    const double native = runs[0].microseconds;
    for (const TickRun& r : runs) {
        if (r.microseconds == 0.0) {
            std::printf("  %-9s not run\n", r.backend);
            continue;
        }
        std::printf("  %-9s %10.2f us  (%.1f x native)\n", r.backend, r.microseconds,
                    native > 0 ? r.microseconds / native : 0.0);
    }
    if (runs[1].microseconds > 0 && runs[2].microseconds > 0)
        std::printf("  Wine / emulated: %.2f\n", runs[2].microseconds / runs[1].microseconds);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    bool with_wine = true;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gau") == 0 && i + 1 < argc) {
            gau_path = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--no-wine") == 0) {
            with_wine = false;
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    std::unique_ptr<zephel::EmulatedBackend> backend;
    try {
        backend = std::make_unique<zephel::EmulatedBackend>(gau_path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "emulated_bench: %s\n", e.what());
        return 1;
    }
    Quiet services;
    backend->install_services(services);
    const std::vector<Routine> list = routines(*backend);
    summary(*backend, list);

    std::unique_ptr<zephel::WineBackend> wine;
    std::vector<Routine> wine_list;
    Quiet wine_services;
    if (with_wine) {
        try {
            wine = std::make_unique<zephel::WineBackend>(gau_path);
            wine->install_services(wine_services);
            wine_list = routines(*wine);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "emulated_bench: no Wine timings: %s\n", e.what());
        }
    }

    for (size_t i = 0; i < list.size(); ++i) {
        const Routine& r = list[i];
        benchmark::RegisterBenchmark(("emulated/" + r.name).c_str(), [&backend, r](benchmark::State& state) {
            size_t v = 0;
            uint64_t instructions = 0, calls = 0;
            for (auto _ : state) {
                r.call(*backend, v);
                instructions += backend->last_instruction_count();
                ++calls;
                v = (v + 1) % r.variants;
            }
            state.counters["instructions"] = static_cast<double>(instructions) / static_cast<double>(calls);
        });
        if (i < wine_list.size()) {
            // A value callback's round trip includes writing its binding first,
            // as the emulated one does: two requests.
            benchmark::RegisterBenchmark(("wine/" + r.name).c_str(), [&wine, w = wine_list[i]](benchmark::State& state) {
                size_t v = 0;
                for (auto _ : state) {
                    w.call(*wine, v);
                    v = (v + 1) % w.variants;
                }
            });
        }
    }
    // The whole panel's tick on each backend; each host loads its own module.
    std::vector<TickRun> ticks = {{"native"}, {"emulated"}, {"Wine"}};
    zephel::NativeBackend native;
    zephel::EmulatedBackend emulated_ticks(gau_path);
    std::unique_ptr<zephel::WineBackend> wine_ticks;
    if (wine) wine_ticks = std::make_unique<zephel::WineBackend>(gau_path);
    zephel::Host native_host(native), emulated_host(emulated_ticks);
    std::unique_ptr<zephel::Host> wine_host;
    if (wine_ticks) wine_host = std::make_unique<zephel::Host>(*wine_ticks);
    benchmark::RegisterBenchmark("tick/native", [&](benchmark::State& s) { tick_panel(native_host, s, ticks[0]); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("tick/emulated", [&](benchmark::State& s) { tick_panel(emulated_host, s, ticks[1]); })
        ->Unit(benchmark::kMicrosecond);
    if (wine_host)
        benchmark::RegisterBenchmark("tick/wine", [&](benchmark::State& s) { tick_panel(*wine_host, s, ticks[2]); })
            ->Unit(benchmark::kMicrosecond);

    benchmark::RunSpecifiedBenchmarks();
    tick_summary(ticks);
    benchmark::Shutdown();
    return 0;
}
