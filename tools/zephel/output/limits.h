// The work one run of the workbench may take on, each limit with its own
// message that says what the run would have produced. They keep a typing
// slip (--scale 1000, a 600-second scenario at 50 frames a second with
// every frame kept) from filling the memory or the disk.
#pragma once

#include <cstdint>
#include <string>

namespace zephel::cli {

// Pixels of one picture drawn (a gauge, the panel sheet, a frame): 160 MB
// of 32-bit pixels. Each side also fits Cairo's 32767.
constexpr int64_t kMaxPicturePixels = 40'000'000;
constexpr int kMaxPictureSide = 32767;
// Frames of one animation, and the bytes of its frames before compression
// (one byte a pixel in the GIF, four more in each PNG of --frames).
constexpr int64_t kMaxAnimationFrames = 10'000;
constexpr int64_t kMaxAnimationBytes = int64_t{4} << 30;
// A scenario file.
constexpr uint64_t kMaxScenarioBytes = uint64_t{16} << 20;
// A panel.cfg: the largest aircraft panels of the era run to some tens of
// kilobytes.
constexpr uint64_t kMaxPanelCfgBytes = uint64_t{4} << 20;

// Throws UsageError when a width x height picture is over the limit (or
// under one pixel); `what` names it, `option` is what to change ("--scale").
void check_picture_size(double width, double height, const std::string& what, const std::string& option);

// Throws Failure when the animation is over a limit.
void check_animation_size(int64_t frames, int width, int height, bool with_png_frames, const std::string& source);

}  // namespace zephel::cli
