// The two layouts: this machine's build of the records, and the simulator's
// 32-bit one.
#include <cstddef>

#include "frame/records.h"
#include "host/backend.h"

namespace zephel {

// Bytes [from, to) of a record, from the field that starts them to the one
// that ends them, or to the record's end.
#define SPAN(type, from, to) RecordLayout::Span{offsetof(type, from), offsetof(type, to)}
#define SPAN_TO_END(type, from) RecordLayout::Span{offsetof(type, from), sizeof(type)}

uint32_t RecordLayout::kind_size(uint32_t kind) const {
    switch (kind) {
    case ELEMENT_KIND_STATIC_IMAGE: return static_image.size;
    case ELEMENT_KIND_NEEDLE: return needle.size;
    case ELEMENT_KIND_SLIDER: return slider.size;
    case ELEMENT_KIND_ICON: return icon.size;
    case ELEMENT_KIND_MOVING_IMAGE: return moving_image.size;
    case ELEMENT_KIND_SPRITE: return sprite.size;
    }
    return 0;
}

const RecordLayout::Spans& RecordLayout::kind_zero(uint32_t kind) const {
    static const Spans none;
    switch (kind) {
    case ELEMENT_KIND_STATIC_IMAGE: return static_image.zero;
    case ELEMENT_KIND_NEEDLE: return needle.zero;
    case ELEMENT_KIND_SLIDER: return slider.zero;
    case ELEMENT_KIND_ICON: return icon.zero;
    case ELEMENT_KIND_MOVING_IMAGE: return moving_image.zero;
    case ELEMENT_KIND_SPRITE: return sprite.zero;
    }
    return none;
}

std::vector<uint32_t> RecordLayout::kind_bindings(uint32_t kind) const {
    switch (kind) {
    case ELEMENT_KIND_NEEDLE: return {needle.source};
    case ELEMENT_KIND_SLIDER: return {slider.source_x, slider.source_y};
    case ELEMENT_KIND_ICON: return {icon.source};
    case ELEMENT_KIND_MOVING_IMAGE: return {moving_image.source_x, moving_image.source_y};
    case ELEMENT_KIND_SPRITE: return {sprite.source_x, sprite.source_y, sprite.source_rotation};
    }
    return {};
}

RecordLayout RecordLayout::native() {
    RecordLayout l;
    l.pointer_size = sizeof(void*);
    l.element = {offsetof(ELEMENT_HEADER, kind),        offsetof(ELEMENT_HEADER, bitmap),
                 offsetof(ELEMENT_HEADER, position.x),  offsetof(ELEMENT_HEADER, position.y),
                 offsetof(ELEMENT_HEADER, offset.x),    offsetof(ELEMENT_HEADER, offset.y),
                 offsetof(ELEMENT_HEADER, gauge),       offsetof(ELEMENT_HEADER, children),
                 offsetof(ELEMENT_HEADER, failures),    offsetof(ELEMENT_HEADER, draw_flags),
                 sizeof(ELEMENT_HEADER),
                 {SPAN(ELEMENT_HEADER, previous_position, offset), SPAN(ELEMENT_HEADER, previous_element, children)}};
    l.binding = {sizeof(MODULE_VAR), offsetof(MODULE_VAR, token), offsetof(MODULE_VAR, value),
                 {SPAN_TO_END(MODULE_VAR, variable)}};
    l.static_image = {sizeof(ELEMENT_STATIC_IMAGE), {SPAN_TO_END(ELEMENT_STATIC_IMAGE, host)}};
    l.needle = {offsetof(ELEMENT_NEEDLE, source), offsetof(ELEMENT_NEEDLE, nonlinearity),
                offsetof(ELEMENT_NEEDLE, entry_count), offsetof(ELEMENT_NEEDLE, turn_limit), sizeof(ELEMENT_NEEDLE),
                {SPAN(ELEMENT_NEEDLE, host_callback, nonlinearity), SPAN_TO_END(ELEMENT_NEEDLE, host)}};
    l.slider = {offsetof(ELEMENT_SLIDER, source_x), offsetof(ELEMENT_SLIDER, scale_x),
                offsetof(ELEMENT_SLIDER, source_y), offsetof(ELEMENT_SLIDER, scale_y), sizeof(ELEMENT_SLIDER),
                {SPAN(ELEMENT_SLIDER, host_x, scale_x), SPAN(ELEMENT_SLIDER, host_between, source_y),
                 SPAN(ELEMENT_SLIDER, host_y, scale_y), SPAN_TO_END(ELEMENT_SLIDER, host)}};
    l.icon = {offsetof(ELEMENT_ICON, source),  offsetof(ELEMENT_ICON, icon_mode),
              offsetof(ELEMENT_ICON, scale),   offsetof(ELEMENT_ICON, offset),
              offsetof(ELEMENT_ICON, picture_count), offsetof(ELEMENT_ICON, callback), sizeof(ELEMENT_ICON),
              {SPAN(ELEMENT_ICON, host_source, icon_mode), SPAN(ELEMENT_ICON, host_mode, scale),
               SPAN(ELEMENT_ICON, host, callback), SPAN_TO_END(ELEMENT_ICON, host_tail)}};
    l.moving_image = {offsetof(ELEMENT_MOVING_IMAGE, source_x),  offsetof(ELEMENT_MOVING_IMAGE, min_x),
                      offsetof(ELEMENT_MOVING_IMAGE, max_x),     offsetof(ELEMENT_MOVING_IMAGE, source_y),
                      offsetof(ELEMENT_MOVING_IMAGE, min_y),     offsetof(ELEMENT_MOVING_IMAGE, max_y),
                      offsetof(ELEMENT_MOVING_IMAGE, callback_x), offsetof(ELEMENT_MOVING_IMAGE, callback_y),
                      sizeof(ELEMENT_MOVING_IMAGE),
                      {SPAN(ELEMENT_MOVING_IMAGE, host_x, min_x), SPAN(ELEMENT_MOVING_IMAGE, host_between, source_y),
                       SPAN(ELEMENT_MOVING_IMAGE, host_y, min_y), SPAN(ELEMENT_MOVING_IMAGE, host, callback_x),
                       SPAN_TO_END(ELEMENT_MOVING_IMAGE, host_tail)}};
    l.sprite = {offsetof(ELEMENT_SPRITE, source_x),        offsetof(ELEMENT_SPRITE, scale_x),
                offsetof(ELEMENT_SPRITE, source_y),        offsetof(ELEMENT_SPRITE, scale_y),
                offsetof(ELEMENT_SPRITE, source_rotation), offsetof(ELEMENT_SPRITE, scale_rotation),
                offsetof(ELEMENT_SPRITE, texture_scale_x), offsetof(ELEMENT_SPRITE, texture_scale_y),
                offsetof(ELEMENT_SPRITE, callback_x),      offsetof(ELEMENT_SPRITE, callback_y),
                offsetof(ELEMENT_SPRITE, callback_rotation), sizeof(ELEMENT_SPRITE),
                {SPAN(ELEMENT_SPRITE, host_x, scale_x), SPAN(ELEMENT_SPRITE, host_y, scale_y),
                 SPAN(ELEMENT_SPRITE, host_rotation, scale_rotation), SPAN(ELEMENT_SPRITE, host, callback_x),
                 SPAN_TO_END(ELEMENT_SPRITE, host_tail)}};
    l.nonlinearity = {sizeof(NONLINEARITY), offsetof(NONLINEARITY, point.x), offsetof(NONLINEARITY, point.y),
                      offsetof(NONLINEARITY, value), {SPAN_TO_END(NONLINEARITY, degrees)}};
    l.failure = {sizeof(FAILURE_RECORD), offsetof(FAILURE_RECORD, key), offsetof(FAILURE_RECORD, action),
                 {SPAN_TO_END(FAILURE_RECORD, reserved)}};
    l.mouse_row = {sizeof(MOUSERECT),           offsetof(MOUSERECT, row_type),
                   offsetof(MOUSERECT, box.x),     offsetof(MOUSERECT, box.y),
                   offsetof(MOUSERECT, box.width), offsetof(MOUSERECT, box.height),
                   offsetof(MOUSERECT, cursor),    offsetof(MOUSERECT, help_id),
                   offsetof(MOUSERECT, mouse_flags), offsetof(MOUSERECT, event),
                   offsetof(MOUSERECT, function),  {SPAN_TO_END(MOUSERECT, host_data)}};
    l.gauge = {offsetof(GAUGEHDR, version), offsetof(GAUGEHDR, name),
               offsetof(GAUGEHDR, elements), offsetof(GAUGEHDR, query),
               offsetof(GAUGEHDR, default_size_mm), offsetof(GAUGEHDR, mouse_table), sizeof(GAUGEHDR),
               {SPAN(GAUGEHDR, reserved, default_size_mm), SPAN(GAUGEHDR, zero_48, mouse_table),
                SPAN_TO_END(GAUGEHDR, gauge_callback)}};
    l.linkage = {offsetof(GAUGESLINKAGE, module_id), offsetof(GAUGESLINKAGE, module_init),
                 offsetof(GAUGESLINKAGE, module_deinit), offsetof(GAUGESLINKAGE, flags),
                 offsetof(GAUGESLINKAGE, priority), offsetof(GAUGESLINKAGE, version),
                 offsetof(GAUGESLINKAGE, gauges)};
    l.import_table = {sizeof(IMPORT_TABLE), offsetof(IMPORT_TABLE, panel_services.id),
                      offsetof(IMPORT_TABLE, panel_services.pointer)};
    return l;
}

#undef SPAN
#undef SPAN_TO_END

RecordLayout RecordLayout::win32() {
    RecordLayout l;
    l.pointer_size = 4;
    l.element = {0, 4, 8, 12, 24, 28, 32, 40, 44, 48, 60, {{16, 24}, {36, 40}}};
    l.binding = {28, 0, 12, {{4, 28}}};
    l.static_image = {96, {{60, 96}}};
    l.needle = {60, 112, 116, 120, 236, {{88, 112}, {124, 236}}};
    l.slider = {60, 92, 104, 136, 192, {{88, 92}, {100, 104}, {132, 136}, {144, 192}}};
    l.icon = {60, 92, 100, 108, 112, 132, 140, {{88, 92}, {96, 100}, {116, 132}, {136, 140}}};
    l.moving_image = {60, 92, 100, 112, 144, 152, 244, 248, 268, {{88, 92}, {108, 112}, {140, 144}, {160, 244}, {252, 268}}};
    l.sprite = {60, 92, 100, 132, 140, 172, 180, 184, 316, 320, 324, 352,
                {{88, 92}, {128, 132}, {168, 172}, {188, 316}, {328, 352}}};
    l.nonlinearity = {24, 0, 4, 8, {{16, 24}}};
    l.failure = {12, 0, 4, {{8, 12}}};
    l.mouse_row = {44, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, {{40, 44}}};
    l.gauge = {0, 4, 8, 12, 44, 80, 252, {{40, 44}, {48, 80}, {84, 252}}};
    l.linkage = {0, 4, 8, 12, 16, 20, 24};
    l.import_table = {16, 0, 4};
    return l;
}

}  // namespace zephel
