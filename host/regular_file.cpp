/*
 * Reads and checks input files through open_checked, which opens the path without blocking and, on
 * the open descriptor, refuses anything that is not a regular file or is over the limit.
 * read_regular_file then reads up to the checked size, while check_regular_file stops after the
 * checks. Each failure throws HostError naming the path and what the file was meant to be.
 */
#include "host/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/backend.h"

namespace zephel {

namespace {

// Closes the descriptor when it goes out of scope, so each throw after a successful open closes
// the file.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Exact whole MiB are written as MiB and anything else as bytes: 67108864 gives "64 MiB", and
// 1000000 gives "1000000 bytes".
std::string size_text(uint64_t bytes) {
    if (bytes >= (uint64_t{1} << 20) && bytes % (uint64_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Opens without blocking (O_NONBLOCK: a FIFO without a writer would wait)
// and checks what was opened, not what the name pointed to a moment before.
Descriptor open_checked(const std::filesystem::path& path, uint64_t max_bytes, const std::string& what,
                        struct stat& st) {
    Descriptor d;
    d.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (d.fd < 0) {
        // errno is saved before the message is built, because building it may change errno.
        const int err = errno;
        throw HostError(path.string() + ": cannot read the " + what + " (" + std::strerror(err) + ")");
    }
    if (::fstat(d.fd, &st) != 0)
        throw HostError(path.string() + ": cannot read the " + what + " (" + std::strerror(errno) + ")");
    if (!S_ISREG(st.st_mode))
        throw HostError(path.string() + ": is " + file_kind(st.st_mode) + ", not a " + what +
                        "; give a regular file");
    // This is checked before read_regular_file sizes its buffer: with a 1 MiB limit, a
    // 2000000-byte file is refused without allocating.
    if (static_cast<uint64_t>(st.st_size) > max_bytes)
        throw HostError(path.string() + ": the " + what + " is " + std::to_string(st.st_size) +
                        " bytes, more than the limit of " + size_text(max_bytes));
    return d;
}

}  // namespace

std::string file_kind(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

std::vector<uint8_t> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes,
                                       const std::string& what) {
    struct stat st {};
    const Descriptor d = open_checked(path, max_bytes, what, st);
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // Reads only the size fstat gave, so bytes added since then are not read.
    while (got < bytes.size()) {
        const ssize_t n = ::read(d.fd, bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw HostError(path.string() + ": cannot read the " + what + " (" + std::strerror(errno) + ")");
        if (n == 0) break;  // shrank while being read: take what is there
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void check_regular_file(const std::filesystem::path& path, uint64_t max_bytes, const std::string& what) {
    struct stat st {};
    open_checked(path, max_bytes, what, st);
}

}  // namespace zephel
