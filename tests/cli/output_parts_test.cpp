// The parts that put play's frames in place, in process: frame names, and a
// failure at the very end that must take every frame back with it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tools/zephel/output/errors.h"
#include "tools/zephel/play/frame_output.h"

namespace {

namespace fs = std::filesystem;
using zephel::cli::FrameOutput;
using zephel::cli::InputFiles;

class FramePlacing : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("zephel-frames-" + std::to_string(::getpid()));
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::set<std::string> names(const fs::path& d) const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(d)) out.insert(e.path().filename().string());
        return out;
    }
    void add_frames(FrameOutput& out, int n) {
        out.begin(8, 6);
        zephel::cli::Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 6));
        for (int i = 0; i < n; ++i) out.add(s.get(), 10);
    }
};

TEST_F(FramePlacing, FrameNamesArePaddedToTheWidthOfTheCount) {
    const std::pair<int, const char*> cases[] = {{1, "frame-0000.png"}, {9999, "frame-0000.png"},
                                                 {10000, "frame-00000.png"}, {123456, "frame-000000.png"}};
    for (const auto& [count, first] : cases) {
        FrameOutput out(dir / "a.gif", dir / "f", count, InputFiles{});
        EXPECT_EQ(out.frame_name(0), first);
    }
    EXPECT_EQ(names(dir), std::set<std::string>{});  // nothing committed, nothing left
}

// The GIF's place turns into a directory while the frames are drawn: the
// commit fails, and neither the frames nor the staging directory remain,
// whether the frames directory was new or already there.
TEST_F(FramePlacing, NoFramesWithoutTheirAnimation) {
    fs::create_directories(dir / "kept");
    for (const char* frames : {"new", "kept"}) {
        SCOPED_TRACE(frames);
        {
            FrameOutput out(dir / "a.gif", dir / frames, 3, InputFiles{});
            add_frames(out, 3);
            fs::create_directory(dir / "a.gif");
            EXPECT_THROW(out.commit(), zephel::cli::Failure);
        }
        EXPECT_EQ(names(dir), (std::set<std::string>{"a.gif", "kept"}));
        EXPECT_EQ(names(dir / "kept"), std::set<std::string>{});
        fs::remove(dir / "a.gif");
    }
    FrameOutput out(dir / "a.gif", dir / "kept", 2, InputFiles{});
    add_frames(out, 2);
    out.commit();
    EXPECT_EQ(names(dir / "kept"), (std::set<std::string>{"frame-0000.png", "frame-0001.png"}));
}

}  // namespace
