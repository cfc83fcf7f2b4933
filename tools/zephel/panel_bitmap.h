// Panel background bitmaps: the pictures a panel.cfg names with file=.
// Panel makers saved them as 8-bit palettised or 24-bit (sometimes 32-bit)
// uncompressed Windows bitmaps, so the reader takes those three; anything
// else is reported as not a bitmap the simulator shows.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host/image.h"

namespace zephel::cli {

// Decodes a whole .bmp file into an opaque picture (alpha 255 everywhere).
// Throws Failure naming `name` and what is wrong.
Image decode_panel_bitmap(std::span<const uint8_t> bytes, const std::string& name);
Image read_panel_bitmap(const std::filesystem::path& path);

// An 8-bit palettised bitmap: 40-byte information header, 256-entry
// palette (0x00RRGGBB), rows bottom-up and padded to 4 bytes; `pixels` are
// palette indices, top row first. The form every simulator of the era reads.
struct PalettedPicture {
    int width = 0, height = 0;
    std::array<uint32_t, 256> palette{};
    std::vector<uint8_t> pixels;
};
std::vector<uint8_t> encode_bmp8(const PalettedPicture& picture);

}  // namespace zephel::cli
