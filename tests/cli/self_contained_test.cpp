// zephel carries the linked module's bitmaps: with the source tree's
// resources/ hidden it draws exactly what it draws from the bitmap files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cli_fixture.h"

using namespace zephel_cli_test;

namespace {

TEST_F(CliTest, BuiltInBitmapsAreTheResourceFilesAndNeedNoSourceTree) {
    // An empty file system over resources/ for this one run (a mount namespace
    // of its own, which needs root).
    if (std::system("unshare --mount true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace here";
    const fs::path resources = copy_resources(dir_ / "res");
    for (const char* gauge : {"Compass", "Artificial_Horizon", "Flap_Lever"}) {
        SCOPED_TRACE(gauge);
        const std::string hidden = "unshare --mount sh -c " +
                                   quoted("mount -t tmpfs none " + quoted(ZEPHEL_RESOURCES) + " && cd " +
                                          quoted(dir_.string()) + " && " + quoted(ZEPHEL_EXE) + " render " +
                                          quoted(gauge) + " --set heading=77 -o built_in.png >/dev/null");
        ASSERT_EQ(std::system(hidden.c_str()), 0) << hidden;
        ASSERT_EQ(zephel({"--resources", resources.string(), "render", gauge, "--set", "heading=77", "-o",
                          "from_files.png"}).status, 0);
        EXPECT_EQ(slurp(dir_ / "built_in.png"), slurp(dir_ / "from_files.png"));
    }
}

}  // namespace
