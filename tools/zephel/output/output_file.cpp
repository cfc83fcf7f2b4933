/*
 * Writes each output so that it appears whole or not at all, and refuses outputs that are files
 * the run reads. The OutputFile constructor sorts the path into one of two cases. A character
 * device is opened and written straight through. An existing regular file, or a new name, gets a
 * hidden temporary file beside it, which commit() renames over the target. The calls must come in
 * order: construct, write through stream(), then commit(). If commit() is never reached, the
 * destructor deletes the temporary file and whatever was at the path stays as it was. InputFiles
 * keeps the device and inode of each input, which the constructor checks against first.
 */
#include "tools/zephel/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/zephel/output/errors.h"
#include "host/regular_file.h"

namespace zephel::cli {

namespace fs = std::filesystem;

namespace {

std::string error_text(int err) { return std::strerror(err); }

// The umask can only be read by setting it, so it is set to 0 and put straight back. With a umask
// of 022 this gives 0666 & ~022 = 0644.
mode_t default_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// ---- InputFiles ---------------------------------------------------------------

void InputFiles::add(const fs::path& path, const std::string& role) {
    // stat follows symbolic links, so a link records the identity of the file it names; any later
    // spelling of that file then matches.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) entries_.push_back({st.st_dev, st.st_ino, role});
}

// Only the top level is listed: subdirectories are not entered, and an error while listing ends
// the loop quietly with the entries found so far.
void InputFiles::add_directory(const fs::path& dir, const std::string& role) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            entries_.push_back({st.st_dev, st.st_ino, role + " (" + it->path().filename().string() + ")"});
    }
}

// A path that cannot be stat'ed, such as a new output name, is never an input and gives null.
const std::string* InputFiles::role_of(const fs::path& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    for (const Entry& e : entries_)
        if (e.device == st.st_dev && e.inode == st.st_ino) return &e.role;
    return nullptr;
}

void InputFiles::refuse_as_output(const fs::path& path) const {
    if (const std::string* role = role_of(path))
        throw Failure(path.string() + ": is " + *role + ", which this run reads; write the output somewhere else");
}

// ---- OutputFile ----------------------------------------------------------------

OutputFile::OutputFile(fs::path path, const InputFiles& inputs) : path_(std::move(path)) {
    if (path_.empty()) throw Failure("output path is empty; give a file name such as out.png");
    const std::string name = path_.string();
    inputs.refuse_as_output(path_);

    struct stat st {};
    // stat follows a symbolic link here, so the checks below apply to the file it names.
    if (::stat(path_.c_str(), &st) == 0) {
        if (S_ISCHR(st.st_mode)) {
            // A device takes the bytes as they come; there is nothing to replace.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0 || !(file_ = ::fdopen(fd, "wb"))) {
                const int err = errno;
                if (fd >= 0) ::close(fd);
                throw Failure(name + ": cannot write to this device (" + error_text(err) + ")");
            }
            target_ = path_;
            return;
        }
        if (S_ISDIR(st.st_mode)) throw Failure(name + ": is a directory; give a file name inside it");
        if (!S_ISREG(st.st_mode))
            throw Failure(name + ": is " + file_kind(st.st_mode) + "; give a regular file or a new name");
        // Only the replaced file's own write permission is checked; a file the user cannot write
        // is refused, even though rename would only need the directory.
        if (::access(path_.c_str(), W_OK) != 0)
            throw Failure(name + ": cannot replace it (" + error_text(errno) + ")");
        std::error_code ec;
        target_ = fs::canonical(path_, ec);  // a link is followed: its file is replaced, the link stays
        if (ec) throw Failure(name + ": cannot resolve the path (" + ec.message() + ")");
        // The replaced file's permission bits, setuid and sticky bits included, are kept and given
        // to the temporary file at commit.
        mode_ = st.st_mode & 07777;
    } else {
        // errno is saved at once, because the lstat and stat calls below may overwrite it.
        const int err = errno;
        struct stat lst {};
        // stat failed with ENOENT while lstat succeeds, which is only possible for a link whose
        // target is missing.
        if (err == ENOENT && ::lstat(path_.c_str(), &lst) == 0)
            throw Failure(name + ": is a symbolic link to a file that does not exist; remove it or give another name");
        const fs::path dir = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
        struct stat dst {};
        if (err == ENOENT && ::stat(dir.c_str(), &dst) != 0)
            throw Failure(name + ": cannot write here; directory " + dir.string() + " does not exist");
        if (err != ENOENT) throw Failure(name + ": cannot write here (" + error_text(err) + ")");
        target_ = path_;
        mode_ = default_mode();
    }

    const fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    // The temporary file sits in the target's own directory so that rename never crosses file
    // systems. For img/out.png the pattern is img/.out.png.zephel-XXXXXX; mkstemp creates it with
    // mode 0600, hence the chmod at commit.
    std::string pattern = (dir / ("." + target_.filename().string() + ".zephel-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        const int err = errno;
        throw Failure(name + ": cannot write here (" + error_text(err) + "); choose a writable directory");
    }
    temporary_ = pattern;
    file_ = ::fdopen(fd, "wb");
    // A constructor that throws runs no destructor, so the descriptor and the temporary file are
    // cleaned up by hand here.
    if (!file_) {
        const int err = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        throw Failure(name + ": cannot write here (" + error_text(err) + ")");
    }
}

// Any error while closing is ignored here; a write error is only reported through commit().
OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());  // only the file made here
}

void OutputFile::flush_and_close() {
    if (!file_) return;
    // errno is taken right after fflush, before fsync and fclose can change it. Only temporary
    // files are synced; EINVAL, meaning the descriptor cannot be synced, is not counted as a
    // failure.
    const bool bad = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    const int err = errno;
    const bool sync_failed = !temporary_.empty() && ::fsync(::fileno(file_)) != 0 && errno != EINVAL;
    const bool close_failed = std::fclose(file_) != 0;
    // file_ is cleared even on failure, so a second call does nothing and the destructor does not
    // close the stream again.
    file_ = nullptr;
    if (bad || sync_failed || close_failed)
        throw Failure(path_.string() + ": writing failed (" + error_text(bad ? err : errno) + ")" +
                      (temporary_.empty() ? "" : "; the file was left as it was"));
}

void OutputFile::commit() {
    flush_and_close();
    // A device has nothing to rename, so the bytes are already in place.
    if (temporary_.empty()) {
        committed_ = true;
        return;
    }
    ::chmod(temporary_.c_str(), mode_);
    // What is there now must still be a file to replace, not something that
    // took its place since the check.
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Failure(path_.string() + ": is now " + file_kind(st.st_mode) + "; nothing was written");
    // rename replaces the target in one step. If it fails, committed_ stays false and the
    // destructor removes the temporary file.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw Failure(path_.string() + ": cannot replace it (" + error_text(errno) + "); nothing was written");
    committed_ = true;
}

// With O_CREAT|O_EXCL the open fails if anything exists at the path, a symbolic link included. The
// caller owns the returned stream and must close it.
FILE* create_new_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, default_mode());
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        throw Failure(path.string() + ": cannot write (" + error_text(err) + ")");
    }
    return f;
}

}  // namespace zephel::cli
