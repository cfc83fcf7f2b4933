// Where Wine is and the private prefix it runs in: found once per process,
// the prefix created on first use in the build tree, so that nothing depends
// on the user's home folder or display.
#pragma once

#include <string>
#include <vector>

namespace zephel::wine {

struct WineSetup {
    std::string wine;              // the loader program
    std::string prefix;            // WINEPREFIX
    std::string host_program;      // gau_host.exe
    std::vector<std::string> env;  // the environment for every Wine process, NAME=VALUE
};

// Finds `wine` on PATH (or $ZEPHEL_WINE), the host program (built by the
// win32 build, or $ZEPHEL_WINE_HOST) and the prefix ($ZEPHEL_WINEPREFIX, by
// default the build tree's), creating the prefix under a lock if it is not
// ready yet. Throws HostError with the way out when any of it is missing.
const WineSetup& wine_setup();

// "Z:\dir\file" for an absolute Linux path: Wine's drive for the root.
std::string windows_path(const std::string& linux_path);

}  // namespace zephel::wine
