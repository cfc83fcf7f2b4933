// Panel background bitmaps: the pictures a panel.cfg names with file=.
// Panel makers saved them as 8-bit palettised or 24-bit (sometimes 32-bit)
// uncompressed Windows bitmaps, so the reader takes those three; anything
// else is reported as not a bitmap the simulator shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/image.h"

namespace zephel::cli {

// Decodes a whole .bmp file into an opaque picture (alpha 255 everywhere).
// Throws Failure naming `name` and what is wrong.
Image decode_panel_bitmap(std::span<const uint8_t> bytes, const std::string& name);

// Reads and decodes a bitmap file, once per change of the file: the picture
// is kept by the file's identity and stamp (device, inode, size, change
// times), so every window naming it, and every reading of a panel.cfg while
// it stays the same, shares one picture. Thread-safe.
std::shared_ptr<const Image> read_panel_bitmap(const std::filesystem::path& path);
// How many bitmap files read_panel_bitmap has decoded in this process.
uint64_t panel_bitmap_decodes();

}  // namespace zephel::cli
