// Noticing that files serve reads (the module, a panel.cfg and its bitmaps)
// were changed, only once they have kept still between two looks, so that
// a file still being written is never read half-way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zephel::cli {

// When and how large each file was at one look; a file that cannot be
// looked at has no time and size -1.
struct FileStamp {
    std::filesystem::path path;
    std::filesystem::file_time_type time{};
    uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
using FileStamps = std::vector<FileStamp>;
FileStamps stamp_files(const std::vector<std::filesystem::path>& files);

class FileWatch {
public:
    // The files as they were when they were read.
    void read_at(FileStamps stamps) {
        loaded_ = std::move(stamps);
        changing_.reset();
    }
    // True once the files differ from when they were read and are the same
    // as at the previous look; they then count as read.
    bool settled_change(const FileStamps& now);
    // Forgets a change seen half-way, e.g. while a file is missing.
    void forget_change() { changing_.reset(); }

private:
    FileStamps loaded_;
    std::optional<FileStamps> changing_;
};

// The wall-clock time, HH:MM:SS, for "loaded at" lines.
std::string clock_time();

}  // namespace zephel::cli
