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

// Whether Windows can name this Linux path: no \ : * ? " < > | or control
// characters, valid UTF-8, and no part ending in a dot or a space. Wine
// cannot open a file whose path fails this.
bool windows_can_spell(const std::string& linux_path);

// A copy of a file under a name Windows can spell, in a private folder
// removed with this object: how a module with a Linux-only name is loaded.
class SpellableCopy {
public:
    explicit SpellableCopy(const std::string& linux_path);  // throws HostError
    ~SpellableCopy();
    SpellableCopy(const SpellableCopy&) = delete;
    SpellableCopy& operator=(const SpellableCopy&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string folder_, path_;
};

}  // namespace zephel::wine
