// How fast the workbench draws the whole panel, against the same composition
// done by Cairo, and how fast it runs update ticks without drawing.
//
//   build/native/bench/panel_bench
//   build/native/bench/panel_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// Both panel draws take the same draw commands from the host's geometry
// (layout_gauge): every picture placed, turned and scaled by the same
// inverse mapping, nearest or bilinear by the draw flag, through the same
// window masks. Only the raster work differs: pixman in the host, Cairo's
// pattern matrices, filters and mask_surface. The run ends with the ratio.
//
// Notes. Until 2026-12-13 the host's raster work was also measured against
// the hand-written compositor it used before pixman (16.16 fixed-point
// inverse mapping, 8-bit bilinear, "over" in premultiplied ARGB, a fresh
// picture a frame); it then left the benchmark. Its last run, 2026-12-13,
// this benchmark with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true on the shared 2-core build
// machine (load average about 9), median CPU time per whole-panel frame of
// 9 gauges: the hand-written compositor 2.29 ms (436.2 frames/s), the host
// 1.74 ms (573.7 frames/s), the host 1.32 times as fast; Cairo 2.08 ms
// (481.4 frames/s). Its pictures differed from the host's by 0.02 per
// channel on average at most (the heading indicator). Before the host handed pixman only each bitmap's
// visible box and copied a covering first layer in, it ran at 0.93 to 0.95
// times the hand-written compositor's speed.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/aircraft.h"
#include "host/host.h"
#include "host/native_backend.h"
#include "host/render.h"

using namespace zephel;

namespace {

// A panel in a climbing turn, so that needles, cards and sprites are turned.
struct Panel {
    NativeBackend backend;
    Host host{backend};
    Panel() {
        const std::pair<uint32_t, double> tokens[] = {
            {TOKEN_AIRSPEED_KNOTS, 143.0}, {TOKEN_SLIP_BALL, -17.0},   {TOKEN_PITCH, 4.5},
            {TOKEN_BANK, 23.0},            {TOKEN_HEADING, 133.7},     {TOKEN_SET_COURSE, 151.0},
            {TOKEN_FLAP_POSITION, 4000.0}, {TOKEN_GEAR_POSITION, 0.0}, {TOKEN_HEIGHT_ABOVE_GROUND, 321.0}};
        for (const auto& [t, v] : tokens) host.set_token(t, v);
        host.tick();
    }
};

Panel& panel() {
    static Panel p;
    return p;
}

void report_rate(benchmark::State& state, const char* name, double per_iteration) {
    state.counters[name] = benchmark::Counter(per_iteration * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_PanelDraw_Host(benchmark::State& state) {
    Host& host = panel().host;
    for (auto _ : state) {
        for (const Gauge& g : host.module().gauges) {
            const Image& picture = host.render(g);
            benchmark::DoNotOptimize(picture.pixels.data());
        }
    }
    report_rate(state, "frames/s", 1.0);
    state.SetLabel(std::to_string(host.module().gauges.size()) + " gauges");
}

// ---- The same composition with Cairo ------------------------------------------

struct CairoTexture {
    cairo_surface_t* keyed = nullptr;   // ARGB32, pure black transparent
    cairo_surface_t* opaque = nullptr;  // ARGB32, every pixel opaque
    cairo_surface_t* window = nullptr;  // A8, 255 where the mask shows
};

cairo_surface_t* argb_surface(const std::vector<uint32_t>& argb, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        std::memcpy(data + static_cast<size_t>(y) * stride, argb.data() + static_cast<size_t>(y) * w,
                    static_cast<size_t>(w) * 4);
    cairo_surface_mark_dirty(s);
    return s;
}

// The window: opaque where the mask's keyed picture is.
cairo_surface_t* a8_surface(const std::vector<uint32_t>& keyed, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) data[static_cast<size_t>(y) * stride + x] = keyed[static_cast<size_t>(y) * w + x] >> 24;
    cairo_surface_mark_dirty(s);
    return s;
}

class CairoTextures {
public:
    const CairoTexture& of(const Texture* t) {
        auto it = cache_.find(t);
        if (it != cache_.end()) return it->second;
        CairoTexture c{argb_surface(t->keyed, t->width, t->height), argb_surface(t->opaque, t->width, t->height),
                       a8_surface(t->keyed, t->width, t->height)};
        return cache_.emplace(t, c).first->second;
    }
    ~CairoTextures() {
        for (auto& [_, c] : cache_) {
            cairo_surface_destroy(c.keyed);
            cairo_surface_destroy(c.opaque);
            cairo_surface_destroy(c.window);
        }
    }

private:
    std::map<const Texture*, CairoTexture> cache_;
};

void composite_with_cairo(cairo_surface_t* target, const std::vector<DrawCommand>& commands, CairoTextures& textures) {
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const DrawCommand& c : commands) {
        const CairoTexture& t = textures.of(c.texture);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(c.transparent ? t.keyed : t.opaque);
        cairo_matrix_t m;  // picture -> bitmap, as Cairo's pattern matrix expects
        const double(&k)[3][3] = c.to_bitmap.m;
        cairo_matrix_init(&m, k[0][0], k[1][0], k[0][1], k[1][1], k[0][2], k[1][2]);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, c.bilinear ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
        cairo_set_source(cr, pattern);
        if (c.mask) {  // clipped, as the host's are, to where the window shows
            cairo_save(cr);
            cairo_rectangle(cr, c.mask_x + c.mask->shown_x0, c.mask_y + c.mask->shown_y0,
                            c.mask->shown_x1 - c.mask->shown_x0, c.mask->shown_y1 - c.mask->shown_y0);
            cairo_clip(cr);
            cairo_mask_surface(cr, textures.of(c.mask).window, c.mask_x, c.mask_y);
            cairo_restore(cr);
        } else {
            cairo_paint(cr);
        }
        cairo_pattern_destroy(pattern);
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
}

void BM_PanelDraw_Cairo(benchmark::State& state) {
    Host& host = panel().host;
    CairoTextures textures;
    for (auto _ : state) {
        for (const Gauge& g : host.module().gauges) {
            const auto [w, h] = host.picture_size(g);
            const std::vector<DrawCommand> commands = layout_gauge(g, host.states(g), host.bitmaps());
            cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            composite_with_cairo(target, commands, textures);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
            cairo_surface_destroy(target);
        }
    }
    report_rate(state, "frames/s", 1.0);
}

void BM_UpdateTicks(benchmark::State& state) {
    Host& host = panel().host;
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / GAUGE_UPDATE_RATE_HZ;
        host.set_token(61, 140.0 + 40.0 * std::sin(t));
        host.set_token(80, 25.0 * std::sin(t * 0.7));
        host.set_token(84, std::fmod(100.0 + 10.0 * t, 360.0));
        host.tick();
        // The slat control sends an event every tick; a long run would fill
        // the host's log, which refuses more past its limit. The simulator
        // keeps no log, so neither does the measured loop.
        host.clear_key_events();
    }
    report_rate(state, "ticks/s", 1.0);
}

BENCHMARK(BM_PanelDraw_Host)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelDraw_Cairo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateTicks)->Unit(benchmark::kMicrosecond);

// Keeps the CPU time per iteration of each benchmark for the closing ratio:
// with --benchmark_repetitions, the median of the repetitions (on a busy
// machine, with --benchmark_enable_random_interleaving too).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Iteration && !median_.count(name))
                seconds[name] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                seconds[name] = r.GetAdjustedCPUTime() * unit_seconds(r.time_unit), median_.insert(name);
        }
    }
    std::map<std::string, double> seconds;

private:
    static double unit_seconds(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond: return 1e-9;
        case benchmark::kMicrosecond: return 1e-6;
        case benchmark::kMillisecond: return 1e-3;
        default: return 1.0;
        }
    }
    std::set<std::string> median_;
};

}  // namespace

// Mean difference per channel between two pictures of one size.
double mean_difference(const Image& a, const Image& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            sum += std::abs(int(a.pixels[i] >> shift & 0xFF) - int(b.pixels[i] >> shift & 0xFF));
    return a.pixels.empty() ? 0.0 : sum / (4.0 * static_cast<double>(a.pixels.size()));
}

// Both ways must draw the same pictures for the ratio to mean anything: the
// mean difference per channel from the host's, over the gauge where it is
// largest.
void compare_pictures() {
    Host& host = panel().host;
    CairoTextures textures;
    double worst = 0.0;
    std::string where = "none";
    for (const Gauge& g : host.module().gauges) {
        const Image& ours = host.render(g);
        const std::vector<DrawCommand> commands = layout_gauge(g, host.states(g), host.bitmaps());
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ours.width, ours.height);
        composite_with_cairo(surface, commands, textures);
        Image cairo(ours.width, ours.height);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < ours.height; ++y)
            std::memcpy(cairo.pixels.data() + static_cast<size_t>(y) * ours.width, data + static_cast<size_t>(y) * stride,
                        static_cast<size_t>(ours.width) * 4);
        cairo_surface_destroy(surface);
        if (const double d = mean_difference(ours, cairo); d >= worst) worst = d, where = g.name;
    }
    std::printf("pictures differ from the host's by %.2f per channel on average at most with Cairo (%s)\n\n", worst,
                where.c_str());
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    compare_pictures();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto host = reporter.seconds.find("BM_PanelDraw_Host");
    const auto cairo = reporter.seconds.find("BM_PanelDraw_Cairo");
    const auto end = reporter.seconds.end();
    if (host != end && cairo != end) {
        std::printf("\nwhole panel: host (pixman) %.1f frames/s, Cairo %.1f frames/s\n", 1.0 / host->second,
                    1.0 / cairo->second);
        std::printf("the host draws it %.2f times as fast as Cairo\n", cairo->second / host->second);
    }
    benchmark::Shutdown();
    return 0;
}
