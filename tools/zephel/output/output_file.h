// Output files that appear whole or not at all, and never harm what was
// there before:
// - a path that does not exist yet, or a regular file, is written to a
//   fresh temporary file beside it (mkstemp) that is renamed over it at
//   commit; a symbolic link is followed, so the file it names is replaced;
// - a character device (/dev/null, a terminal) is written through, and
//   never renamed over or removed;
// - anything else (a directory, a FIFO, a socket, a block device) is
//   refused, as is any file the run reads (InputFiles).
// Every check happens in the constructor, so an output made before the work
// starts fails before the work.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zephel::cli {

// The files a run reads, by device and inode: no output may be one of them,
// whatever its spelling (another path, a hard link, a symbolic link).
class InputFiles {
public:
    // `role` names it in messages ("the scenario", "a bitmap of --resources").
    // A path that does not exist is not recorded.
    void add(const std::filesystem::path& path, const std::string& role);
    // Every regular file directly in `dir`.
    void add_directory(const std::filesystem::path& dir, const std::string& role);

    // The input `path` is, or null.
    const std::string* role_of(const std::filesystem::path& path) const;
    // Throws Failure when `path` is one of the inputs.
    void refuse_as_output(const std::filesystem::path& path) const;

private:
    struct Entry {
        dev_t device;
        ino_t inode;
        std::string role;
    };
    std::vector<Entry> entries_;
};

class OutputFile {
public:
    // Checks `path` (see above) and opens where the bytes go; throws Failure
    // naming `path` when it cannot be written or must not be.
    explicit OutputFile(std::filesystem::path path, const InputFiles& inputs = {});
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    FILE* stream() { return file_; }
    const std::filesystem::path& path() const { return path_; }

    // Puts the written bytes in place: flushes them (a write error is a
    // Failure and leaves the old file) and renames the temporary file over
    // the target.
    void commit();

private:
    void flush_and_close();

    std::filesystem::path path_;
    std::filesystem::path target_;     // path_ with symbolic links followed
    std::filesystem::path temporary_;  // empty when written through
    FILE* file_ = nullptr;
    mode_t mode_ = 0;                  // of the file replaced, or the default for a new one
    bool committed_ = false;
};

// A file that must not exist yet, made with O_EXCL (in a directory the run
// made itself); throws Failure naming `path`.
FILE* create_new_file(const std::filesystem::path& path);

}  // namespace zephel::cli
