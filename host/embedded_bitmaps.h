// The linked module's bitmaps, built into the program from resources/*.bmp
// (the same files the .gau's resource script names), so that zephel needs no
// source tree to draw the module.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zephel {

// The bitmap file with this resource ID, or nothing when the module has none.
std::optional<std::span<const uint8_t>> embedded_bitmap(uint32_t id);

}  // namespace zephel
