// Where the host finds each record field: byte offsets, record sizes and the
// bytes the simulator owns, which the module leaves zero. The one place the
// host writes the layout down; the 32-bit layout is written by field name and
// checked against the 32-bit compiler's own offsets of the record types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zephel {

// Offsets are from the start of the record that holds the field; kind fields
// are from the start of the element record (the element header included).
// This is the one place the host writes the layout down.
struct RecordLayout {
    // Bytes [from, to) of a record.
    struct Span {
        uint32_t from, to;
        constexpr bool operator==(const Span&) const = default;
    };
    // A record's zero spans: a handful at most, kept in place so that a
    // layout is a compile-time value the 32-bit build can check.
    class Spans {
    public:
        constexpr Spans() = default;
        constexpr Spans(std::initializer_list<Span> spans) {
            for (Span s : spans) items_[count_++] = s;
        }
        constexpr const Span* begin() const { return items_.data(); }
        constexpr const Span* end() const { return items_.data() + count_; }
        constexpr bool operator==(const Spans&) const = default;

    private:
        std::array<Span, 5> items_{};
        size_t count_ = 0;
    };

    uint32_t pointer_size = 0;

    struct ElementHeader {
        uint32_t kind, bitmap, position_x, position_y, offset_x, offset_y, gauge, children,
            failures, draw_flags, size;
        Spans zero;  // the simulator's previous position and previous element
        constexpr bool operator==(const ElementHeader&) const = default;
    } element{};
    // Token binding (embedded in elements).
    struct Binding {
        uint32_t size, token, value;  // value: the host-owned current value, a 64-bit float
        Spans zero;                   // all but the token
        constexpr bool operator==(const Binding&) const = default;
    } binding{};
    // The element kinds. `zero` lists the kind's own host-owned bytes beyond
    // the header and the token bindings, which have their own.
    struct StaticImage {
        uint32_t size;
        Spans zero;
        constexpr bool operator==(const StaticImage&) const = default;
    } static_image{};
    struct Needle {
        uint32_t source, table, entry_count, turn_limit, size;
        Spans zero;
        constexpr bool operator==(const Needle&) const = default;
    } needle{};
    struct Slider {
        uint32_t source_x, scale_x, source_y, scale_y, size;
        Spans zero;
        constexpr bool operator==(const Slider&) const = default;
    } slider{};
    struct Icon {
        uint32_t source, icon_mode, scale, offset, picture_count, callback, size;
        Spans zero;
        constexpr bool operator==(const Icon&) const = default;
    } icon{};
    struct MovingImage {
        uint32_t source_x, min_x, max_x, source_y, min_y, max_y, callback_x, callback_y, size;
        Spans zero;
        constexpr bool operator==(const MovingImage&) const = default;
    } moving_image{};
    struct Sprite {
        uint32_t source_x, scale_x, source_y, scale_y, source_rotation, scale_rotation,
            texture_scale_x, texture_scale_y, callback_x, callback_y, callback_rotation, size;
        Spans zero;
        constexpr bool operator==(const Sprite&) const = default;
    } sprite{};
    struct Nonlinearity {
        uint32_t size, x, y, value;
        Spans zero;  // the simulator's degrees
        constexpr bool operator==(const Nonlinearity&) const = default;
    } nonlinearity{};
    struct Failure {
        uint32_t size, key, action;
        Spans zero;  // the reserved pointer
        constexpr bool operator==(const Failure&) const = default;
    } failure{};
    struct MouseRow {
        uint32_t size, row_type, box_x, box_y, box_width, box_height, cursor, help_id,
            mouse_flags, event, function;
        Spans zero;  // the simulator's data
        constexpr bool operator==(const MouseRow&) const = default;
    } mouse_row{};
    struct GaugeHeader {
        uint32_t version, name, elements, routines, default_size, mouse_table, size;
        // routines: the seven standard routines, one pointer each, in the order
        // query, install, initialize, update, generate, draw, kill
        Spans zero;  // reserved, further size fields, host position, callback, user data, strings, host
        constexpr bool operator==(const GaugeHeader&) const = default;
    } gauge{};
    struct Linkage {
        uint32_t module_id, module_init, module_deinit, flags, priority, version, gauges;
        constexpr bool operator==(const Linkage&) const = default;
    } linkage{};
    struct ImportTable {
        uint32_t size, panel_services_id, panel_services_pointer;
        constexpr bool operator==(const ImportTable&) const = default;
    } import_table{};

    // The full size of an element record of `kind`, and its kind's own zero
    // bytes; size 0 for a kind the simulator does not know.
    uint32_t kind_size(uint32_t kind) const;
    const Spans& kind_zero(uint32_t kind) const;
    // Offsets of the token bindings an element of `kind` holds.
    std::vector<uint32_t> kind_bindings(uint32_t kind) const;

    constexpr bool operator==(const RecordLayout&) const = default;

    // The layout of the records as this build of the module lays them out
    // (offsetof and sizeof; host/record_layout_build.h).
    static RecordLayout of_this_build();
    // The simulator's 32-bit layout, the one the shipped .gau has. The 32-bit
    // build holds it against that compiler's own offsets of the record types.
    static constexpr RecordLayout win32();
};


constexpr RecordLayout RecordLayout::win32() {
    return {
        .pointer_size = 4,
        .element = {.kind = 0, .bitmap = 4, .position_x = 8, .position_y = 12, .offset_x = 24, .offset_y = 28,
                    .gauge = 32, .children = 40, .failures = 44, .draw_flags = 48, .size = 60,
                    .zero = {{16, 24}, {36, 40}}},
        .binding = {.size = 28, .token = 0, .value = 12, .zero = {{4, 28}}},
        .static_image = {.size = 96, .zero = {{60, 96}}},
        .needle = {.source = 60, .table = 112, .entry_count = 116, .turn_limit = 120, .size = 236,
                   .zero = {{88, 112}, {124, 236}}},
        .slider = {.source_x = 60, .scale_x = 92, .source_y = 104, .scale_y = 136, .size = 192,
                   .zero = {{88, 92}, {100, 104}, {132, 136}, {144, 192}}},
        .icon = {.source = 60, .icon_mode = 92, .scale = 100, .offset = 108, .picture_count = 112, .callback = 132,
                 .size = 140, .zero = {{88, 92}, {96, 100}, {116, 132}, {136, 140}}},
        .moving_image = {.source_x = 60, .min_x = 92, .max_x = 100, .source_y = 112, .min_y = 144, .max_y = 152,
                         .callback_x = 244, .callback_y = 248, .size = 268,
                         .zero = {{88, 92}, {108, 112}, {140, 144}, {160, 244}, {252, 268}}},
        .sprite = {.source_x = 60, .scale_x = 92, .source_y = 100, .scale_y = 132, .source_rotation = 140,
                   .scale_rotation = 172, .texture_scale_x = 180, .texture_scale_y = 184, .callback_x = 316,
                   .callback_y = 320, .callback_rotation = 324, .size = 352,
                   .zero = {{88, 92}, {128, 132}, {168, 172}, {188, 316}, {328, 352}}},
        .nonlinearity = {.size = 24, .x = 0, .y = 4, .value = 8, .zero = {{16, 24}}},
        .failure = {.size = 12, .key = 0, .action = 4, .zero = {{8, 12}}},
        .mouse_row = {.size = 44, .row_type = 0, .box_x = 4, .box_y = 8, .box_width = 12, .box_height = 16,
                      .cursor = 20, .help_id = 24, .mouse_flags = 28, .event = 32, .function = 36,
                      .zero = {{40, 44}}},
        .gauge = {.version = 0, .name = 4, .elements = 8, .routines = 12, .default_size = 44, .mouse_table = 80,
                  .size = 252, .zero = {{40, 44}, {48, 80}, {84, 252}}},
        .linkage = {.module_id = 0, .module_init = 4, .module_deinit = 8, .flags = 12, .priority = 16,
                    .version = 20, .gauges = 24},
        .import_table = {.size = 16, .panel_services_id = 0, .panel_services_pointer = 4},
    };
}

}  // namespace zephel
