// What a layout says of each element kind, and the layout of this build.
#include "host/record_layout.h"

#include "host/record_layout_build.h"

namespace zephel {

// Returns the size field of the kind's own member of this layout; a kind that no case names falls
// through to 0.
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

// The function-local static gives an unknown kind an empty Spans that outlives the call, so the
// returned reference never dangles.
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

// One offset for each of the kind's token bindings, in field order. A static image has none and
// takes the empty default, and a sprite in the 32-bit layout gives 60, 100 and 140.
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

RecordLayout RecordLayout::of_this_build() { return record_layout_of_this_build(); }

}  // namespace zephel
