// Loading, the update tick, the mouse and the key-event log.
#include "host/host.h"

#include <cmath>
#include <cstdio>
#include <type_traits>

#include "host/needle.h"
#include "host/render.h"

namespace zephel {

constexpr uint32_t kProcessAttach = 1, kProcessDetach = 0;

// The tick is planned first, then its steps (the held row's repeat call, the
// bindings' writes and the value callbacks, in drawing order) go to the
// backend as one batch; each element's state is derived as soon as its last
// step is made, so that a call that fails leaves the elements before it
// updated and the ones after it untouched.
struct Host::TickPlan {
    struct Axis {
        AxisState state;
        size_t end = 0;  // past its last step
    };
    struct Item {
        int gauge = -1;                 // the gauge whose routines run (the sender)
        const Element* element = nullptr;  // null for the held row's call
        ElementState* state = nullptr;
        bool frozen = false, update = false, first = false;
        Axis axes[3];                   // per axis of its kind, in order
        size_t axis_count = 0;
        double values[3] = {};
    };
    std::vector<Step> steps;
    std::vector<ModuleCall> calls;      // per step; the role is null for a write
    std::vector<Item> items;
    std::vector<std::pair<size_t, size_t>> owner;  // per step: its item and axis
    void clear() {
        steps.clear();
        calls.clear();
        items.clear();
        owner.clear();
    }
};


std::string Host::ModuleCall::describe() const {
    std::string out = role;
    if (gauge) out += " of gauge \"" + gauge->name + "\"";
    if (part) out += std::string(" ") + part + " " + std::to_string(index);
    if (axis) out += std::string(" (") + axis + " axis)";
    return out;
}

// Runs one call into the module; when the module made more service calls
// than one call may, those past the limit were dropped and the call fails
// here, naming the routine (a fault the backend reported meanwhile, such as
// an instruction bound the flood ran into, says less).
template <typename Call>
auto Host::call_module(const ModuleCall& what, Call&& call) -> decltype(call()) {
    calling_ = &what;
    service_calls_in_call_ = 0;
    struct Done {
        Host& host;
        ~Done() { host.calling_ = nullptr; }
    } done{*this};
    auto over = [&] { return over_limit(what); };
    if constexpr (std::is_void_v<decltype(call())>) {
        try {
            call();
        } catch (const HostError&) {
            if (service_calls_in_call_ > kMaxServiceCallsPerCall) throw over();
            throw;
        }
        if (service_calls_in_call_ > kMaxServiceCallsPerCall) throw over();
    } else {
        try {
            auto result = call();
            if (service_calls_in_call_ > kMaxServiceCallsPerCall) throw over();
            return result;
        } catch (const HostError&) {
            if (service_calls_in_call_ > kMaxServiceCallsPerCall) throw over();
            throw;
        }
    }
}

HostError Host::over_limit(const ModuleCall& what) {
    return HostError(what.describe() + " made more than " + std::to_string(kMaxServiceCallsPerCall) +
                     " key events or element-list calls in one call; a gauge's routine makes one");
}

bool Host::admit_service_call() {
    if (!calling_) return true;
    return ++service_calls_in_call_ <= kMaxServiceCallsPerCall;
}

namespace {

// Names the gauge whose routines run, for the key events they send.
struct SenderScope {
    int& sender;
    int before;
    SenderScope(int& s, int gauge) : sender(s), before(s) { sender = gauge; }
    ~SenderScope() { sender = before; }
};

}  // namespace

Host::Host(Backend& backend) : backend_(backend), bitmaps_(backend) {
    backend_.call_library_entry(kProcessAttach);
    try {
        module_ = read_module(backend_);
    } catch (const HostError& e) {
        // Faults of the records name the module they are in, once.
        const std::string prefix = backend_.module_name() + ": ";
        if (std::string_view(e.what()).substr(0, prefix.size()) == prefix) throw;
        throw HostError(prefix + e.what());
    }
    backend_.install_services(*this);
    if (module_.module_init)
        call_module({.role = "the module init routine"}, [&] { backend_.call_routine(module_.module_init); });
    states_.resize(module_.gauges.size());
    on_panel_.assign(module_.gauges.size(), true);
    for (size_t g = 0; g < module_.gauges.size(); ++g) states_[g].resize(module_.gauges[g].elements.size());
}

Host::~Host() {
    try {
        if (module_.module_deinit) backend_.call_routine(module_.module_deinit);
        backend_.uninstall_services(*this);
        backend_.call_library_entry(kProcessDetach);
    } catch (...) {
        // Unloading reports nothing.
    }
}

std::pair<int, int> Host::picture_size(const Gauge& gauge) {
    if (gauge.elements.empty()) return {0, 0};
    const Texture& root = bitmaps_.texture(gauge.elements.front().bitmap);
    return {root.width, root.height};
}

double Host::token(uint32_t token) const {
    auto it = tokens_.find(token);
    return it == tokens_.end() ? 0.0 : it->second;
}

void Host::set_failure(uint32_t key, bool active) {
    if (active)
        failures_.insert(key);
    else
        failures_.erase(key);
}

bool Host::frozen(const Element& element) const {
    for (const FailureEntry& f : element.failures)
        if (f.action == 1 && failures_.count(f.key)) return true;
    return false;
}

const std::vector<ElementState>& Host::states(const Gauge& gauge) const { return states_.at(gauge.index); }

const ElementState& Host::state(std::string_view gauge, size_t element) const {
    const Gauge& g = this->gauge(gauge);
    if (element >= g.elements.size())
        throw HostError(g.name + " has " + std::to_string(g.elements.size()) + " elements; no element " +
                        std::to_string(element));
    return states_[g.index][element];
}

namespace {

// What an element's kind reads, in order: binding, callback, axis name.
struct AxisSource {
    const Binding* binding = nullptr;
    Address callback = 0;
    const char* name = nullptr;
};
struct AxisSources {
    AxisSource axes[3];
    size_t count = 0;
};

AxisSources axis_sources(const Element& e) {
    switch (e.kind) {
    case ELEMENT_KIND_STATIC_IMAGE: return {};
    case ELEMENT_KIND_NEEDLE: return {{{&e.source, 0, "source"}}, 1};
    case ELEMENT_KIND_SLIDER: return {{{&e.source_x, 0, "x"}, {&e.source_y, 0, "y"}}, 2};
    case ELEMENT_KIND_ICON: return {{{&e.source, e.callback, "source"}}, 1};
    case ELEMENT_KIND_MOVING_IMAGE: return {{{&e.source_x, e.callback_x, "x"}, {&e.source_y, e.callback_y, "y"}}, 2};
    case ELEMENT_KIND_SPRITE:
        return {{{&e.source_x, e.callback_x, "x"},
                 {&e.source_y, e.callback_y, "y"},
                 {&e.source_rotation, e.callback_rotation, "rotation"}},
                3};
    }
    return {};
}

}  // namespace

// Walks a planned tick as the backend makes its steps.
class Host::TickRun final : public StepObserver {
public:
    TickRun(Host& host, TickPlan& plan) : h_(host), plan_(plan) {}
    ~TickRun() override {
        h_.calling_ = nullptr;
        h_.sender_ = -1;
    }

    void before(size_t step) override {
        reach(plan_.owner[step].first);
        const ModuleCall& call = plan_.calls[step];
        if (call.role) {
            h_.calling_ = &call;
            h_.service_calls_in_call_ = 0;
        }
    }

    void after(size_t step, double result) override {
        if (plan_.calls[step].role) {
            if (h_.service_calls_in_call_ > kMaxServiceCallsPerCall) throw h_.over_limit(plan_.calls[step]);
            h_.calling_ = nullptr;
        }
        TickPlan::Item& item = plan_.items[plan_.owner[step].first];
        if (!item.element) return;
        const size_t a = plan_.owner[step].second;
        TickPlan::Axis& axis = item.axes[a];
        if (plan_.steps[step].kind == Step::Kind::ValueCallback) {
            axis.state.value = result;
            axis.state.called_back = true;
            item.values[a] = result;
        }
        if (step + 1 == axis.end) item.state->axes.push_back(axis.state);
    }

    // Every item up to the end: the ones after the last step have none.
    void finish() { reach(plan_.items.size()); }

    // A failed call that went over its service-call limit fails for that.
    [[noreturn]] void rethrow() {
        if (h_.calling_ && h_.service_calls_in_call_ > kMaxServiceCallsPerCall) throw h_.over_limit(*h_.calling_);
        throw;
    }

private:
    // Completes the item under way and every item before `item`, then starts `item`.
    void reach(size_t item) {
        if (started_ && current_ == item) return;
        if (started_) complete(plan_.items[current_]);
        for (size_t i = started_ ? current_ + 1 : 0; i < item; ++i) {
            start(plan_.items[i]);
            complete(plan_.items[i]);
        }
        current_ = item;
        started_ = true;
        if (item < plan_.items.size()) start(plan_.items[item]);
    }
    void start(TickPlan::Item& item) {
        h_.sender_ = item.gauge;
        if (!item.element) return;
        item.state->frozen = item.frozen;
        if (item.update) item.state->axes.clear();
    }
    void complete(TickPlan::Item& item) {
        if (!item.element || !item.update) return;
        h_.derive_state(*item.element, *item.state, item.first, item.values);
        item.state->valid = true;
    }

    Host& h_;
    TickPlan& plan_;
    size_t current_ = 0;
    bool started_ = false;
};

void Host::tick() {
    ++tick_count_;
    if (!plan_) plan_ = std::make_unique<TickPlan>();
    TickPlan& plan = *plan_;
    plan.clear();
    auto add_step = [&](const Step& step, const ModuleCall& call, size_t axis) {
        plan.steps.push_back(step);
        plan.calls.push_back(call);
        plan.owner.push_back({plan.items.size() - 1, axis});
    };
    if (held_.row && (held_.row->flags & MOUSE_DOWN_REPEAT) && held_.row->function) {
        plan.items.push_back({.gauge = held_.gauge->index});
        add_step({.kind = Step::Kind::MouseFunction, .address = held_.row->function, .x = held_.x, .y = held_.y,
                  .flags = MOUSE_DOWN_REPEAT},
                 {.role = "mouse function", .gauge = held_.gauge, .part = "mouse row",
                  .index = held_.row - held_.gauge->mouse_rows.data()},
                 0);
    }
    for (const Gauge& g : module_.gauges) {
        if (!on_panel_[g.index]) continue;
        for (size_t i = 0; i < g.elements.size(); ++i) {
            const Element& e = g.elements[i];
            ElementState& s = states_[g.index][i];
            TickPlan::Item& item = plan.items.emplace_back();
            item.gauge = g.index;
            item.element = &e;
            item.state = &s;
            item.first = !s.valid;
            item.frozen = frozen(e);
            // A failed element keeps its last state: no values written, no
            // callback called. One failed from the start still has its first
            // update, so that it freezes showing something real.
            item.update = item.first || !item.frozen;
            if (!plan.items.back().update) continue;
            const AxisSources sources = axis_sources(e);
            for (size_t a = 0; a < sources.count; ++a) {
                const AxisSource& source = sources.axes[a];
                TickPlan::Axis axis;
                axis.state.axis = source.name;
                axis.state.token = source.binding->token;
                if (source.binding->bound()) {
                    axis.state.token_value = token(source.binding->token);
                    add_step({.kind = Step::Kind::WriteF64, .address = source.binding->value,
                              .value = axis.state.token_value},
                             {}, a);
                }
                axis.state.value = axis.state.token_value;
                plan.items.back().values[a] = axis.state.value;
                if (source.callback)
                    add_step({.kind = Step::Kind::ValueCallback, .address = source.callback, .element = e.address},
                             {.role = "value callback", .gauge = &g, .part = "element", .index = static_cast<long>(i),
                              .axis = source.name},
                             a);
                axis.end = plan.steps.size();
                plan.items.back().axes[plan.items.back().axis_count++] = axis;
            }
        }
    }
    TickRun run(*this, plan);
    try {
        backend_.run(plan.steps, run);
        run.finish();
    } catch (const HostError&) {
        run.rethrow();
    }
    check_key_log();
}

void Host::set_panel(const std::vector<std::string>& gauge_names) {
    std::vector<bool> placed(module_.gauges.size(), false);
    for (const std::string& name : gauge_names) placed[gauge(name).index] = true;
    on_panel_ = placed;
}

// An element's state from its axes' values (in the order axis_sources gives).
void Host::derive_state(const Element& e, ElementState& s, bool first, const double (&values)[3]) {
    switch (e.kind) {
    case ELEMENT_KIND_STATIC_IMAGE:
        break;
    case ELEMENT_KIND_NEEDLE: {
        const double v = values[0];
        if (std::optional<double> travel = needle_travel(e.table, e.position_x, e.position_y, v))
            s.target_travel = *travel;
        else if (first)
            s.target_travel = needle_travel(e.table, e.position_x, e.position_y, e.table.empty() ? 0 : e.table[0].value).value_or(0.0);
        s.travel = first ? s.target_travel : limit_turn(s.travel, s.target_travel, e.turn_limit);
        s.angle = wrap_degrees(s.travel);
        s.target_angle = wrap_degrees(s.target_travel);
        break;
    }
    case ELEMENT_KIND_SLIDER: {
        const double x = values[0], y = values[1];
        s.shift_x = e.source_x.bound() ? x * e.scale_x : 0.0;
        s.shift_y = e.source_y.bound() ? y * e.scale_y : 0.0;
        break;
    }
    case ELEMENT_KIND_ICON: {
        const double v = values[0];
        // 0.0 shows bitmap ID, 1.0 ID+1, and so on; other values the picture
        // below them, kept within the pictures there are.
        const int last = std::max(e.picture_count, 1) - 1;
        int picture = 0;
        if (v >= 1.0) picture = v >= last ? last : static_cast<int>(std::floor(v));
        s.picture = picture;
        break;
    }
    case ELEMENT_KIND_MOVING_IMAGE: {
        // At the minimum the picture's left (top) edge lies on the window's
        // left (top) edge, at the maximum its right (bottom) edge on the
        // window's right (bottom) edge; linear between and beyond.
        const double x = values[0], y = values[1];
        const Texture& picture = bitmaps_.texture(e.bitmap);
        const Texture& window = bitmaps_.texture(e.mask_bitmap());
        auto place = [](double v, double lo, double hi, int picture_size, int window_size) {
            if (hi == lo) return 0.0;
            return (v - lo) / (hi - lo) * (window_size - picture_size);
        };
        s.shift_x = place(x, e.min_x, e.max_x, picture.width, window.width);
        s.shift_y = place(y, e.min_y, e.max_y, picture.height, window.height);
        break;
    }
    case ELEMENT_KIND_SPRITE: {
        const double x = values[0], y = values[1], r = values[2];
        s.shift_x = x * e.scale_x;
        s.shift_y = y * e.scale_y;
        // Degrees, positive clockwise on the screen: with the horizon's
        // rotation scale of -1, a right bank (positive) turns the card
        // anticlockwise, its right side rising, as the pilot sees the horizon.
        s.rotation = r * e.scale_rotation;
        break;
    }
    }
}

// ---- Mouse ----------------------------------------------------------------------

const MouseRow* Host::hit(const Gauge& gauge, int32_t x, int32_t y) {
    for (const MouseRow& r : gauge.mouse_rows)
        if (r.type == MOUSE_CHILD && r.contains(x, y)) return &r;
    return nullptr;
}

PressResult Host::press(const Gauge& gauge, int32_t x, int32_t y, MouseButton button) {
    release();
    PressResult result;
    result.row = hit(gauge, x, y);
    if (!result.row || button != MouseButton::Left || !(result.row->flags & MOUSE_LEFTSINGLE)) return result;
    held_ = {&gauge, result.row, x, y};
    const SenderScope sender(sender_, gauge.index);
    if (result.row->function) {
        result.result = call_module(
            {.role = "mouse function", .gauge = &gauge, .part = "mouse row", .index = result.row - gauge.mouse_rows.data()},
            [&] { return backend_.call_mouse_function(result.row->function, x, y, MOUSE_LEFTSINGLE); });
        result.called = true;
    }
    check_key_log();
    return result;
}

void Host::release() { held_ = {}; }

// ---- Services -------------------------------------------------------------------

void Host::call_standard_routine(const Gauge& gauge, int index, uint32_t argument) {
    if (index < 0 || index > 6) throw HostError("standard routine index " + std::to_string(index) + " outside 0..6");
    const Address fn = gauge.routines[index];
    if (!fn) return;
    static const char* const ROUTINES[] = {"standard routine 0 (query)",    "standard routine 1 (install)",
                                           "standard routine 2 (initialize)", "standard routine 3 (update)",
                                           "standard routine 4 (generate)", "standard routine 5 (draw)",
                                           "standard routine 6 (kill)"};
    call_module({.role = ROUTINES[index], .gauge = &gauge}, [&] {
        if (index == 1 || index == 4)  // install, generate
            backend_.call_routine(fn, argument);
        else
            backend_.call_routine(fn);
    });
}

void Host::element_list(int service_index, Address element, uint32_t arg) {
    if (!admit_service_call()) return;
    service_calls_.push_back({service_index, element, arg});
}

void Host::trigger_key_event(uint32_t event, uint32_t parameter) {
    if (!admit_service_call()) return;
    // Called from inside the module: past the run's limit the event is counted,
    // and the run is stopped once control is back in the host.
    if (key_events_.size() >= kMaxKeyEventsKept) {
        ++key_events_dropped_;
        return;
    }
    key_events_.push_back({event, parameter, tick_count_, sender_});
}

void Host::check_key_log() const {
    if (key_events_dropped_ == 0) return;
    const KeyEvent& last = key_events_.back();
    char event[16];
    std::snprintf(event, sizeof event, "0x%X", last.event);
    throw HostError("the module sent more than " + std::to_string(kMaxKeyEventsKept) +
                    " key events in one run (the last kept: " + event + " at tick " + std::to_string(last.tick) +
                    "); the run is stopped there");
}

void CanvasRelease::operator()(Canvas* canvas) const { delete canvas; }

const Image& Host::render(const Gauge& gauge) {
    const std::vector<ElementState>& states = states_.at(gauge.index);
    const size_t i = static_cast<size_t>(gauge.index);
    if (canvases_.size() <= i) canvases_.resize(i + 1);
    auto& canvas = canvases_[i];
    if (!canvas) canvas.reset(new Canvas);
    return canvas->draw(gauge, states, bitmaps_);
}

}  // namespace zephel
