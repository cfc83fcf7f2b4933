// Where the frames of `zephel play` go: the animated GIF, and optionally
// every frame as a numbered PNG in a directory. Nothing appears until
// commit(); a run that fails leaves neither the GIF nor any frame behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "gif_writer.h"
#include "output_file.h"
#include "sheet.h"

namespace zephel::cli {

class FrameOutput {
public:
    // Opens the outputs before any frame is drawn, so that a path that cannot
    // be written fails first. Each frame is shown for `delay_cs` hundredths.
    FrameOutput(const std::filesystem::path& gif, const std::optional<std::filesystem::path>& frames_dir, int width,
                int height, int delay_cs);
    ~FrameOutput();

    void add(cairo_surface_t* frame);
    // Finishes the GIF and puts the GIF and the frames in place.
    void commit();
    int frames() const { return count_; }

private:
    OutputFile gif_file_;
    std::unique_ptr<GifAnimation> gif_;
    std::optional<std::filesystem::path> frames_dir_;
    std::filesystem::path frames_tmp_;
    int count_ = 0;
};

}  // namespace zephel::cli
