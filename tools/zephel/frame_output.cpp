/*
 * Stages the output of play so that nothing shows until commit. The GIF goes through an
 * OutputFile, and PNG frames are written to a sibling temporary directory named after the frames
 * directory plus ".tmp-frames". commit finishes the GIF, then moves the frames into place. The
 * destructor removes whatever temporary directory remains.
 */
#include "frame_output.h"

#include <cstdio>

#include "errors.h"

namespace zephel::cli {

namespace fs = std::filesystem;

FrameOutput::FrameOutput(const fs::path& gif, const std::optional<fs::path>& frames_dir, int width, int height,
                         int delay_cs)
    : gif_file_(gif), frames_dir_(frames_dir) {
    if (frames_dir_) {
        frames_tmp_ = *frames_dir_;
        frames_tmp_ += ".tmp-frames";
        std::error_code ec;
        // A leftover temporary directory from an earlier run is removed first; create_directories
        // must then really create it, or the error reads "already exists".
        fs::remove_all(frames_tmp_, ec);
        if (!fs::create_directories(frames_tmp_, ec) || ec)
            throw Failure(frames_dir_->string() + ": cannot make the frames directory here (" +
                          (ec ? ec.message() : std::string("already exists")) + ")");
    }
    // The GIF is opened after the frames directory is checked, so a bad frames path fails before
    // the GIF is started.
    gif_ = std::make_unique<GifAnimation>(gif_file_, width, height, delay_cs);
}

FrameOutput::~FrameOutput() {
    std::error_code ec;
    if (!frames_tmp_.empty()) fs::remove_all(frames_tmp_, ec);
}

void FrameOutput::add(cairo_surface_t* frame) {
    gif_->add_frame(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(frame)),
                    cairo_image_surface_get_stride(frame) / 4);
    if (frames_dir_) {
        char name[32];
        // Frames are numbered from 0 with four digits; e.g. the thirteenth frame is
        // frame-0012.png.
        std::snprintf(name, sizeof name, "frame-%04d.png", count_);
        write_png_file(frame, frames_tmp_ / name);
    }
    ++count_;
}

void FrameOutput::commit() {
    gif_->finish();
    gif_file_.commit();
    if (frames_dir_) {
        std::error_code ec;
        // If the frames directory already exists, the frames are moved into it one by one and
        // replace files of the same name; otherwise the whole temporary directory is renamed to
        // it.
        if (fs::is_directory(*frames_dir_, ec)) {
            for (const auto& f : fs::directory_iterator(frames_tmp_))
                fs::rename(f.path(), *frames_dir_ / f.path().filename());
        } else {
            fs::rename(frames_tmp_, *frames_dir_, ec);
            if (ec) throw Failure(frames_dir_->string() + ": cannot place the frames there (" + ec.message() + ")");
        }
    }
}

}  // namespace zephel::cli
