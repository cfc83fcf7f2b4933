/*
 * Drives a gauge to learn its key events: a click at the centre of each child row, then each value
 * callback run over sample values written into its binding. The host's key-event log is emptied
 * first and last, and its pairs come back deduplicated and sorted by the set.
 */
#include "host/key_probe.h"

#include <cmath>
#include <set>

namespace zephel {

std::vector<std::pair<uint32_t, uint32_t>> probe_key_events(Host& host, const Gauge& gauge) {
    std::set<std::pair<uint32_t, uint32_t>> found;
    host.clear_key_events();
    for (const MouseRow* row : gauge.child_rows()) {
        host.press(gauge, row->x + row->width / 2, row->y + row->height / 2);
        host.release();
    }
    Backend& backend = host.backend();
    // Ordinary values sit alongside extremes, POSITION_FULLY_DOWN and NaN.
    static const double samples[] = {-1000.0, -100.0, 0.0, 50.0, 100.0, 200.0, 400.0, 1000.0, POSITION_FULLY_DOWN, NAN};
    for (const Element& e : gauge.elements) {
        const std::pair<const Binding*, Address> axes[] = {
            {&e.source, e.callback}, {&e.source_x, e.callback_x}, {&e.source_y, e.callback_y},
            {&e.source_rotation, e.callback_rotation}};
        for (const auto& [binding, callback] : axes) {
            if (!callback) continue;
            for (double v : samples) {
                // A binding without a value address gets no write, but its callback still runs on
                // whatever value is already there.
                if (binding->value) backend.write_f64(binding->value, v);
                backend.call_value_callback(callback, e.address);
            }
        }
    }
    for (const KeyEvent& k : host.key_events()) found.insert({k.event, k.parameter});
    host.clear_key_events();
    return {found.begin(), found.end()};
}

}  // namespace zephel
