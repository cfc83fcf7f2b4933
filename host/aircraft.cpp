/*
 * Simulates the aircraft side of the gauges' key events. Each tick applies the events logged since
 * the last tick, moves gear and flaps toward their commanded positions at fixed rates, and writes
 * gear, flap and set-course tokens unless outside_controls_ is set. Then it ticks the host.
 */
#include "host/aircraft.h"

#include <algorithm>
#include <cmath>

namespace zephel {

// Starts past every event already logged, so only later events are applied.
Aircraft::Aircraft(Host& host, AircraftOptions options)
    : host_(host),
      options_(options),
      events_seen_(host.key_events().size()),
      gear_handle_down_(options.gear_down),
      gear_position_(options.gear_down ? POSITION_FULLY_DOWN : 0.0),
      set_course_(options.set_course) {
    // At least one notch, since tick divides full travel by this count.
    options_.flap_notches = std::max(options_.flap_notches, 1);
    if (!(options_.tick_rate_hz > 0)) options_.tick_rate_hz = GAUGE_UPDATE_RATE_HZ;
}

// Copies simulated state only; options and the event cursor stay this object's own.
void Aircraft::continue_from(const Aircraft& other) {
    gear_handle_down_ = other.gear_handle_down_;
    gear_position_ = other.gear_position_;
    flap_notch_ = other.flap_notch_;
    flap_position_ = other.flap_position_;
    set_course_ = other.set_course_;
    slats_deployed_ = other.slats_deployed_;
    slat_deploy_events_ = other.slat_deploy_events_;
    slat_retract_events_ = other.slat_retract_events_;
}

void Aircraft::apply(uint32_t event, uint32_t parameter) {
    switch (event) {
    case KEY_GEAR_TOGGLE:
        gear_handle_down_ = !gear_handle_down_;
        break;
    case KEY_FLAPS_EXTEND_NOTCH:
        flap_notch_ = std::min(flap_notch_ + 1, options_.flap_notches);
        break;
    case KEY_FLAPS_RETRACT_NOTCH:
        flap_notch_ = std::max(flap_notch_ - 1, 0);
        break;
    case KEY_COURSE_UP:
        set_course_ = std::fmod(set_course_ + 1.0, 360.0);
        break;
    case KEY_COURSE_DOWN:
        // Adding 359 keeps fmod non-negative: 0 becomes 359.
        set_course_ = std::fmod(set_course_ + 359.0, 360.0);
        break;
    case KEY_SLATS_DEPLOY:
        ++slat_deploy_events_;
        // Follows the parameter, not the event: the slat gauge sends deploy with 1, retract with
        // 0.
        slats_deployed_ = parameter != 0;
        break;
    case KEY_SLATS_RETRACT:
        ++slat_retract_events_;
        slats_deployed_ = parameter != 0;
        break;
    default:
        break;
    }
}

namespace {
// Steps toward the target without overshooting it.
double approach(double from, double to, double step) {
    return from < to ? std::min(from + step, to) : std::max(from - step, to);
}
}  // namespace

void Aircraft::tick() {
    const std::vector<KeyEvent>& events = host_.key_events();
    if (events_seen_ > events.size()) events_seen_ = 0;  // the log was cleared
    for (; events_seen_ < events.size(); ++events_seen_) apply(events[events_seen_].event, events[events_seen_].parameter);

    const double dt = 1.0 / options_.tick_rate_hz;
    // Full travel takes gear_travel_s: at 10 Hz and 5 s, each step is 1/50 of full; the floor
    // avoids dividing by zero.
    gear_position_ = approach(gear_position_, gear_handle_down_ ? POSITION_FULLY_DOWN : 0.0,
                              POSITION_FULLY_DOWN * dt / std::max(options_.gear_travel_s, 1e-9));
    const double notch = POSITION_FULLY_DOWN / options_.flap_notches;
    flap_position_ = approach(flap_position_, notch * flap_notch_, notch * dt / std::max(options_.flap_notch_s, 1e-9));

    if (!outside_controls_) {
        host_.set_token(TOKEN_GEAR_POSITION, gear_position_);
        host_.set_token(TOKEN_FLAP_POSITION, flap_position_);
        host_.set_token(TOKEN_SET_COURSE, set_course_);
    }
    host_.tick();
}

}  // namespace zephel
