// The module's resources as Windows presents them to the simulator: bitmap
// resources found by number in US English, bitmaps loaded and read back as
// pixels, and the version block.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "host/wine/protocol.h"

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
// "error N: Windows' text for it".
std::string windows_error(DWORD code);

// FindResourceEx(RT_BITMAP, id, 1033): the resource's bytes, or false.
bool bitmap_resource(HMODULE module, uint32_t id, std::vector<uint8_t>& out);
// LoadBitmap, then GetDIBits as 32-bit top-down rows: writes the reply
// payload, or returns false with the reason.
bool loaded_bitmap(HMODULE module, uint32_t id, zephel::wire::Writer& reply, std::string& reason);
// GetFileVersionInfo and VerQueryValue on `path`: writes the version reply.
void version_info(const std::wstring& path, const std::vector<std::string>& keys, zephel::wire::Writer& reply);
