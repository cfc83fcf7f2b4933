/*
 * Checks both destinations, writes the frames while the run goes, and puts them in place only on
 * success. The constructor refuses unusable frame names and, when frames are kept, makes a private
 * staging directory with mkdtemp: inside an existing frames directory, or beside a new one.
 * begin() must come before add(); add() feeds each frame to the GIF and writes its PNG into
 * staging; commit() finishes the GIF, moves the frames and then commits the GIF. The destructor
 * removes whatever this run made but did not put in place.
 */
#include "tools/zephel/play/frame_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/zephel/output/errors.h"
#include "host/regular_file.h"

namespace zephel::cli {

namespace fs = std::filesystem;

FrameOutput::FrameOutput(const fs::path& gif, const std::optional<fs::path>& frames_dir, int frame_count,
                         const InputFiles& inputs)
    : gif_file_(gif, inputs), frames_dir_(frames_dir) {
    // Frame names are padded to the digits of the frame count, at least four: 12345 frames give
    // width 5, so frame-00000.png.
    name_width_ = std::max<int>(4, static_cast<int>(std::to_string(frame_count).size()));
    if (!frames_dir_) return;
    const fs::path& dir = *frames_dir_;
    const std::string name = dir.string();
    if (name.empty()) throw Failure("--frames: the directory name is empty");

    struct stat st {};
    fs::path parent;
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw Failure(name + ": is " + file_kind(st.st_mode) + ", not a directory; give --frames a directory");
        // Every name a frame may take is checked first: an absent name is free, an existing one
        // must be a regular file that is not one of the run's inputs.
        for (int n = 0; n < frame_count; ++n) {
            const fs::path f = dir / frame_name(n);
            struct stat fst {};
            if (::lstat(f.c_str(), &fst) != 0) continue;
            if (!S_ISREG(fst.st_mode))
                throw Failure(f.string() + ": is " + file_kind(fst.st_mode) + "; a frame would replace it");
            inputs.refuse_as_output(f);
        }
        parent = dir;  // staged inside, so that every frame moves by rename
    } else {
        if (errno != ENOENT) throw Failure(name + ": cannot use it for the frames (" + std::strerror(errno) + ")");
        struct stat lst {};
        if (::lstat(dir.c_str(), &lst) == 0)
            throw Failure(name + ": is a symbolic link to nothing; remove it or give another --frames directory");
        // A new frames directory is staged in its parent, "." for a bare name, so that one rename
        // of the staging directory makes it appear whole.
        parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
        struct stat pst {};
        if (::stat(parent.c_str(), &pst) != 0 || !S_ISDIR(pst.st_mode))
            throw Failure(name + ": cannot make the frames directory; directory " + parent.string() +
                          " does not exist");
        frames_dir_is_new_ = true;
    }
    std::string pattern = (parent / (".zephel-frames-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw Failure(name + ": cannot write the frames there (" + std::strerror(errno) + ")");
    staging_ = pattern;
}

// A FrameOutput dropped before commit() succeeds takes its staged frames with it.
FrameOutput::~FrameOutput() { remove_staged(); }

// Removes the frames this run made, and the staging directory, if they have
// not been put in place; nothing else.
void FrameOutput::remove_staged() {
    if (staging_.empty()) return;
    // After placing, the frames sit in the frames directory under the same file names.
    const fs::path where = placed_ ? *frames_dir_ : staging_;
    for (const fs::path& f : made_) ::unlink((where / f.filename()).c_str());
    made_.clear();
    // A placed new frames directory is the staging directory renamed, so that is what is removed;
    // otherwise the staging directory itself goes.
    if (placed_ && frames_dir_is_new_) ::rmdir(frames_dir_->c_str());
    if (!placed_ || !frames_dir_is_new_) ::rmdir(staging_.c_str());
    staging_.clear();
}

std::string FrameOutput::frame_name(int n) const {
    char name[48];
    std::snprintf(name, sizeof name, "frame-%0*d.png", name_width_, n);
    return name;
}

void FrameOutput::begin(int width, int height) { gif_ = std::make_unique<GifAnimation>(gif_file_, width, height); }

void FrameOutput::add(cairo_surface_t* frame, int delay_cs) {
    // The stride divided by four is the row length in ARGB32 pixels.
    gif_->add_frame(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(frame)),
                    cairo_image_surface_get_stride(frame) / 4, delay_cs);
    if (!staging_.empty()) {
        const fs::path f = staging_ / frame_name(count_);
        // Recorded before writing, so that a file left by a failed write is still removed.
        made_.push_back(f);
        write_png_new_file(frame, f);
    }
    ++count_;
}

void FrameOutput::commit() {
    gif_->finish();
    if (!staging_.empty()) {
        if (frames_dir_is_new_) {
            // mkdtemp made it private; the frames directory gets the usual mode.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(staging_.c_str(), 0777 & ~mask);
            // The whole staging directory becomes the frames directory in one step.
            if (::rename(staging_.c_str(), frames_dir_->c_str()) != 0)
                throw Failure(frames_dir_->string() + ": cannot place the frames there (" + std::strerror(errno) +
                              "); nothing was written");
            placed_ = true;
        } else {
            for (size_t i = 0; i < made_.size(); ++i) {
                const fs::path to = *frames_dir_ / made_[i].filename();
                // Frame by frame into an existing directory, which keeps its other files.
                if (::rename(made_[i].c_str(), to.c_str()) != 0) {
                    const int err = errno;
                    // Take back the frames already moved, then the rest goes with the staging directory.
                    for (size_t j = 0; j < i; ++j) ::unlink((*frames_dir_ / made_[j].filename()).c_str());
                    // Only the frames still in staging stay listed, for remove_staged to find
                    // there.
                    made_.erase(made_.begin(), made_.begin() + static_cast<long>(i));
                    throw Failure(to.string() + ": cannot place the frame there (" + std::strerror(err) +
                                  "); no frame and no animation were written");
                }
            }
            ::rmdir(staging_.c_str());
            placed_ = true;
        }
    }
    try {
        gif_file_.commit();
    } catch (...) {
        // With placed_ set, remove_staged looks for the frames in the frames directory and removes
        // them.
        remove_staged();  // no frames without their animation
        throw;
    }
    // Cleared so that the destructor leaves the placed frames alone.
    staging_.clear();
    made_.clear();
}

}  // namespace zephel::cli
