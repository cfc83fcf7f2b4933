// Animated GIF from a stream of opaque frames, through giflib.
//
// One global palette is learnt from the first frame (its exact colours when
// there are at most 256, otherwise a median cut), and every later frame is
// mapped to its nearest colours and stored as the rectangle that changed,
// so a panel where one needle moves costs a few hundred bytes a frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/zephel/output/output_file.h"

namespace zephel::cli {

class GifAnimation {
public:
    // Frames are width x height pixels of 0xAARRGGBB words (Cairo's ARGB32);
    // the animation (GIF89a) loops.
    GifAnimation(OutputFile& out, int width, int height);
    ~GifAnimation();
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;

    // Shown for `delay_cs` hundredths of a second.
    void add_frame(const uint32_t* pixels, int stride_pixels, int delay_cs);
    // Writes the trailer; the caller then commits the output file.
    void finish();
    int frames() const { return frames_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int frames_ = 0;
};

}  // namespace zephel::cli
