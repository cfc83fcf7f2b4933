// Reading an input file safely: only a regular file is read, its size is
// checked against a limit before any memory is taken for it, and opening
// never blocks (a FIFO or a device is refused, not waited on).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zephel {

// What a file is, for messages: "a directory", "a FIFO", "a character
// device", ... ("a regular file" for a plain file).
std::string file_kind(mode_t mode);

// The whole file. Throws HostError naming `path` and `what` it was to be
// ("scenario file", "bitmap") when it is not a regular file, is larger than
// `max_bytes`, or cannot be read.
std::vector<uint8_t> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes,
                                       const std::string& what);

// Throws the same messages without reading: the file exists, is regular and
// within `max_bytes`.
void check_regular_file(const std::filesystem::path& path, uint64_t max_bytes, const std::string& what);

}  // namespace zephel
