/*
 * Files are stamped by time and size, and a change counts only after two equal looks.
 */
#include "file_watch.h"

#include <ctime>

namespace zephel::cli {

FileStamps stamp_files(const std::vector<std::filesystem::path>& files) {
    FileStamps out;
    for (const std::filesystem::path& f : files) {
        std::error_code ec;
        FileStamp s;
        s.path = f;
        s.time = std::filesystem::last_write_time(f, ec);
        if (ec) s.time = {};
        s.size = std::filesystem::file_size(f, ec);
        // Size -1 marks an unreadable file, so a vanished file differs from the stamps it was
        // loaded at.
        if (ec) s.size = static_cast<uintmax_t>(-1);
        out.push_back(std::move(s));
    }
    return out;
}

bool FileWatch::settled_change(const FileStamps& now) {
    if (now == loaded_) {
        changing_.reset();
        return false;
    }
    // For example, look A differs and is remembered; look B equal to A then counts as read.
    if (!changing_ || *changing_ != now) {
        changing_ = now;
        return false;
    }
    read_at(now);
    return true;
}

std::string clock_time() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

}  // namespace zephel::cli
