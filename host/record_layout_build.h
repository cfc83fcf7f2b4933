// The records' layout as this build of the module lays them out: offsetof
// and sizeof of the record types. The host reads the natively linked module
// with it; the 32-bit build compares it with RecordLayout::win32().
#pragma once

#include <cstddef>

#include "frame/records.h"
#include "host/record_layout.h"

namespace zephel {

// Bytes [from, to) of a record, from the field that starts them to the one
// that ends them, or to the record's end.
#define ZEPHEL_SPAN(type, from, to) RecordLayout::Span{offsetof(type, from), offsetof(type, to)}
// ZEPHEL_SPAN ends where the `to` field starts, so it covers the `from` field and any padding
// before `to`. This variant ends at sizeof, so it also takes the record's tail padding. In the
// 32-bit layout the needle's host-to-end span is 124 to 236, 236 being the whole record's size. A
// span between two kept fields holds only the gap, as the slider's host_between to source_y gives
// 100 to 104. Both macros are undefined after the builder, so files that include this one never
// see them.
#define ZEPHEL_SPAN_TO_END(type, from) RecordLayout::Span{offsetof(type, from), sizeof(type)}

// It is constexpr so that record_layout_check.cpp can compare its result with
// RecordLayout::win32() in a static_assert, and of_this_build returns it for the natively built
// module. Each offsetof and sizeof is a size_t constant put into a uint32_t field, which braced
// initialization accepts only when the value fits. Some layout fields take a differently named
// record field: routines is the offset of query, the first of the seven routine pointers,
// needle.table is that of nonlinearity, and gauge.default_size is that of default_size_mm.
constexpr RecordLayout record_layout_of_this_build() {
    using E = ELEMENT_HEADER;
    using Needle = ELEMENT_NEEDLE;
    using Slider = ELEMENT_SLIDER;
    using Icon = ELEMENT_ICON;
    using Moving = ELEMENT_MOVING_IMAGE;
    using Sprite = ELEMENT_SPRITE;
    // Designated initializers must name RecordLayout's members in their declaration order. The
    // zero spans follow from the records' field order: the element header's previous_position to
    // offset is 16 to 24 in the 32-bit layout, and previous_element to children is 36 to 40,
    // children being at 40. Moving image and sprite each fill all five places a Spans holds. A
    // binding's zero span runs from variable to its end, 4 to 28, and so covers the value at 12:
    // every byte but the token.
    return {
        .pointer_size = sizeof(void*),
        .element = {.kind = offsetof(E, kind), .bitmap = offsetof(E, bitmap), .position_x = offsetof(E, position.x),
                    .position_y = offsetof(E, position.y), .offset_x = offsetof(E, offset.x),
                    .offset_y = offsetof(E, offset.y), .gauge = offsetof(E, gauge), .children = offsetof(E, children),
                    .failures = offsetof(E, failures), .draw_flags = offsetof(E, draw_flags), .size = sizeof(E),
                    .zero = {ZEPHEL_SPAN(E, previous_position, offset), ZEPHEL_SPAN(E, previous_element, children)}},
        .binding = {.size = sizeof(MODULE_VAR), .token = offsetof(MODULE_VAR, token),
                    .value = offsetof(MODULE_VAR, value), .zero = {ZEPHEL_SPAN_TO_END(MODULE_VAR, variable)}},
        .static_image = {.size = sizeof(ELEMENT_STATIC_IMAGE),
                         .zero = {ZEPHEL_SPAN_TO_END(ELEMENT_STATIC_IMAGE, host)}},
        .needle = {.source = offsetof(Needle, source), .table = offsetof(Needle, nonlinearity),
                   .entry_count = offsetof(Needle, entry_count), .turn_limit = offsetof(Needle, turn_limit),
                   .size = sizeof(Needle),
                   .zero = {ZEPHEL_SPAN(Needle, host_callback, nonlinearity), ZEPHEL_SPAN_TO_END(Needle, host)}},
        .slider = {.source_x = offsetof(Slider, source_x), .scale_x = offsetof(Slider, scale_x),
                   .source_y = offsetof(Slider, source_y), .scale_y = offsetof(Slider, scale_y),
                   .size = sizeof(Slider),
                   .zero = {ZEPHEL_SPAN(Slider, host_x, scale_x), ZEPHEL_SPAN(Slider, host_between, source_y),
                            ZEPHEL_SPAN(Slider, host_y, scale_y), ZEPHEL_SPAN_TO_END(Slider, host)}},
        .icon = {.source = offsetof(Icon, source), .icon_mode = offsetof(Icon, icon_mode),
                 .scale = offsetof(Icon, scale), .offset = offsetof(Icon, offset),
                 .picture_count = offsetof(Icon, picture_count), .callback = offsetof(Icon, callback),
                 .size = sizeof(Icon),
                 .zero = {ZEPHEL_SPAN(Icon, host_source, icon_mode), ZEPHEL_SPAN(Icon, host_mode, scale),
                          ZEPHEL_SPAN(Icon, host, callback), ZEPHEL_SPAN_TO_END(Icon, host_tail)}},
        .moving_image = {.source_x = offsetof(Moving, source_x), .min_x = offsetof(Moving, min_x),
                         .max_x = offsetof(Moving, max_x), .source_y = offsetof(Moving, source_y),
                         .min_y = offsetof(Moving, min_y), .max_y = offsetof(Moving, max_y),
                         .callback_x = offsetof(Moving, callback_x), .callback_y = offsetof(Moving, callback_y),
                         .size = sizeof(Moving),
                         .zero = {ZEPHEL_SPAN(Moving, host_x, min_x), ZEPHEL_SPAN(Moving, host_between, source_y),
                                  ZEPHEL_SPAN(Moving, host_y, min_y), ZEPHEL_SPAN(Moving, host, callback_x),
                                  ZEPHEL_SPAN_TO_END(Moving, host_tail)}},
        .sprite = {.source_x = offsetof(Sprite, source_x), .scale_x = offsetof(Sprite, scale_x),
                   .source_y = offsetof(Sprite, source_y), .scale_y = offsetof(Sprite, scale_y),
                   .source_rotation = offsetof(Sprite, source_rotation),
                   .scale_rotation = offsetof(Sprite, scale_rotation),
                   .texture_scale_x = offsetof(Sprite, texture_scale_x),
                   .texture_scale_y = offsetof(Sprite, texture_scale_y), .callback_x = offsetof(Sprite, callback_x),
                   .callback_y = offsetof(Sprite, callback_y), .callback_rotation = offsetof(Sprite, callback_rotation),
                   .size = sizeof(Sprite),
                   .zero = {ZEPHEL_SPAN(Sprite, host_x, scale_x), ZEPHEL_SPAN(Sprite, host_y, scale_y),
                            ZEPHEL_SPAN(Sprite, host_rotation, scale_rotation), ZEPHEL_SPAN(Sprite, host, callback_x),
                            ZEPHEL_SPAN_TO_END(Sprite, host_tail)}},
        .nonlinearity = {.size = sizeof(NONLINEARITY), .x = offsetof(NONLINEARITY, point.x),
                         .y = offsetof(NONLINEARITY, point.y), .value = offsetof(NONLINEARITY, value),
                         .zero = {ZEPHEL_SPAN_TO_END(NONLINEARITY, degrees)}},
        .failure = {.size = sizeof(FAILURE_RECORD), .key = offsetof(FAILURE_RECORD, key),
                    .action = offsetof(FAILURE_RECORD, action), .zero = {ZEPHEL_SPAN_TO_END(FAILURE_RECORD, reserved)}},
        .mouse_row = {.size = sizeof(MOUSERECT), .row_type = offsetof(MOUSERECT, row_type),
                      .box_x = offsetof(MOUSERECT, box.x), .box_y = offsetof(MOUSERECT, box.y),
                      .box_width = offsetof(MOUSERECT, box.width), .box_height = offsetof(MOUSERECT, box.height),
                      .cursor = offsetof(MOUSERECT, cursor), .help_id = offsetof(MOUSERECT, help_id),
                      .mouse_flags = offsetof(MOUSERECT, mouse_flags), .event = offsetof(MOUSERECT, event),
                      .function = offsetof(MOUSERECT, function), .zero = {ZEPHEL_SPAN_TO_END(MOUSERECT, host_data)}},
        .gauge = {.version = offsetof(GAUGEHDR, version), .name = offsetof(GAUGEHDR, name),
                  .elements = offsetof(GAUGEHDR, elements), .routines = offsetof(GAUGEHDR, query),
                  .default_size = offsetof(GAUGEHDR, default_size_mm), .mouse_table = offsetof(GAUGEHDR, mouse_table),
                  .size = sizeof(GAUGEHDR),
                  .zero = {ZEPHEL_SPAN(GAUGEHDR, reserved, default_size_mm), ZEPHEL_SPAN(GAUGEHDR, zero_48, mouse_table),
                           ZEPHEL_SPAN_TO_END(GAUGEHDR, gauge_callback)}},
        .linkage = {.module_id = offsetof(GAUGESLINKAGE, module_id), .module_init = offsetof(GAUGESLINKAGE, module_init),
                    .module_deinit = offsetof(GAUGESLINKAGE, module_deinit), .flags = offsetof(GAUGESLINKAGE, flags),
                    .priority = offsetof(GAUGESLINKAGE, priority), .version = offsetof(GAUGESLINKAGE, version),
                    .gauges = offsetof(GAUGESLINKAGE, gauges)},
        .import_table = {.size = sizeof(IMPORT_TABLE), .panel_services_id = offsetof(IMPORT_TABLE, panel_services.id),
                         .panel_services_pointer = offsetof(IMPORT_TABLE, panel_services.pointer)},
    };
}

#undef ZEPHEL_SPAN
#undef ZEPHEL_SPAN_TO_END

}  // namespace zephel
