// Where the frames of `zephel play` go: the animated GIF, and optionally
// every frame as a numbered PNG in a directory (frame-0000.png, ...,
// zero-padded to the width of the frame count so that names sort in order).
//
// Both destinations are checked when this is made, before the run: the GIF
// as any OutputFile, the frames directory as a directory (existing, or new
// in an existing one) whose frame names are free or regular files that the
// run does not read. Frames are staged in a directory made here (mkdtemp)
// and nothing appears until commit(); a run that fails leaves neither the
// GIF nor any frame behind, and removes only what it made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/zephel/play/gif_writer.h"
#include "tools/zephel/output/output_file.h"
#include "tools/zephel/sheet.h"

namespace zephel::cli {

class FrameOutput {
public:
    FrameOutput(const std::filesystem::path& gif, const std::optional<std::filesystem::path>& frames_dir,
                int frame_count, const InputFiles& inputs);
    ~FrameOutput();
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    // The frames' size, known once the module is loaded.
    void begin(int width, int height);
    // The next frame, shown for `delay_cs` hundredths of a second.
    void add(cairo_surface_t* frame, int delay_cs);
    // Finishes the GIF and puts the frames and then the GIF in place.
    void commit();

    int frames() const { return count_; }
    std::string frame_name(int n) const;

private:
    void remove_staged();

    OutputFile gif_file_;
    std::unique_ptr<GifAnimation> gif_;
    std::optional<std::filesystem::path> frames_dir_;
    bool frames_dir_is_new_ = false;
    std::filesystem::path staging_;           // made here; empty when no frames are kept
    std::vector<std::filesystem::path> made_; // files made in staging_ (or moved into frames_dir_)
    bool placed_ = false;
    int name_width_ = 4;
    int count_ = 0;
};

}  // namespace zephel::cli
