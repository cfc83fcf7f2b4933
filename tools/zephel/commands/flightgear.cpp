// `zephel flightgear --protocol-dir DIR`: the two protocol files FlightGear
// needs to drive `zephel serve --flightgear`, written under DIR/Protocol/,
// and the fgfs options that use them, one per line.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "tools/zephel/commands/support.h"
#include "tools/zephel/commands/commands.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/flightgear/mapping.h"
#include "tools/zephel/flightgear/protocol_files.h"
#include "host/regular_file.h"
#include "tools/zephel/output/output_file.h"

namespace zephel::cli {

namespace {

namespace fs = std::filesystem;
namespace fg = flightgear;

// Both values stay raw strings here; run parses the ports and checks the folder.
struct FlightGearCommandOptions {
    std::string dir;
    std::string ports;
};

// Makes DIR/Protocol (and whatever is missing on the way), writes both files
// or neither, and removes again only folders it made itself.
void write_protocol_files(const fs::path& dir) {
    // An empty folder name would turn dir / "Protocol" into a relative "Protocol" in the current
    // directory.
    if (dir.empty()) throw Failure("--protocol-dir names no folder");
    const fs::path protocol = dir / "Protocol";
    std::vector<fs::path> made;
    std::error_code ec;
    // This walks up from DIR/Protocol and records every path that does not exist, outermost first.
    // symlink_status makes a dangling link count as existing. The walk stops at the first existing
    // ancestor, or at the root, where p equals its parent. For example, if only "out" exists, DIR
    // "out/fg" gives made = [out/fg, out/fg/Protocol].
    for (fs::path p = protocol; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        made.insert(made.begin(), p);
        if (p == p.parent_path()) break;
    }
    // Either path may already exist, but only as a folder; stat supplies the mode so the message
    // can name what the path actually is.
    for (const fs::path& p : {dir, protocol})
        if (fs::exists(p, ec) && !fs::is_directory(p, ec)) {
            struct stat st {};
            ::stat(p.c_str(), &st);
            throw Failure(p.string() + ": is " + file_kind(st.st_mode) + ", not a folder");
        }
    fs::create_directories(protocol, ec);
    // create_directories is called with an error code, so a failure is reported as a Failure with
    // the reason instead of a filesystem exception.
    if (ec) throw Failure(protocol.string() + ": cannot make the folder (" + ec.message() + ")");
    bool written = false;
    try {
        OutputFile feed(protocol / (std::string(fg::kFeedProtocol) + ".xml"));
        OutputFile commands(protocol / (std::string(fg::kCommandProtocol) + ".xml"));
        const std::string a = fg::feed_protocol_xml(), b = fg::command_protocol_xml();
        // A short write on either stream throws before any commit.
        if (std::fwrite(a.data(), 1, a.size(), feed.stream()) != a.size() ||
            std::fwrite(b.data(), 1, b.size(), commands.stream()) != b.size())
            throw Failure(protocol.string() + ": writing the protocol files failed; nothing was written");
        // Until commit, neither OutputFile has placed its file under its final name.
        feed.commit();
        commands.commit();
        written = true;
    } catch (...) {
        if (!written)
            for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ec);  // only if empty
        // The error is rethrown so run_command_line can turn it into the message and the exit
        // status.
        throw;
    }
}

void run(const FlightGearCommandOptions& o) {
    // The ports are parsed before anything touches the disk, so a bad --ports leaves no folders
    // behind.
    const fg::FeedPorts ports = fg::parse_feed_ports(o.ports, "--ports");
    write_protocol_files(o.dir);
    std::error_code ec;
    // fgfs gets an absolute path so it works from any current directory. If making the path
    // absolute fails, the path as given is used.
    fs::path data = fs::absolute(o.dir, ec);
    if (ec) data = o.dir;
    std::string report;
    // lexically_normal drops "." and ".." steps, so "/work/./fg" becomes "/work/fg" in the printed
    // options.
    for (const std::string& option : fg::fgfs_options(data.lexically_normal().string(), ports)) report += option + "\n";
    print_report(report);
}

}  // namespace

// This command only writes the protocol files and prints options, so it never opens a backend.
void add_flightgear_command(CLI::App& app, const CommonOptions&) {
    auto o = std::make_shared<FlightGearCommandOptions>();
    CLI::App* cmd = app.add_subcommand(
        "flightgear", "Write the two FlightGear protocol files that let FlightGear drive `zephel serve "
                      "--flightgear` (DIR/Protocol/rt-zephel-feed.xml and rt-zephel-commands.xml), and print the "
                      "fgfs options that use them, one per line");
    cmd->add_option("--protocol-dir", o->dir, "Folder for the files (made if missing); fgfs gets it as --data")
        ->required()
        ->type_name("DIR");
    // default_str only changes the help text. Without --ports, o->ports stays empty and
    // parse_feed_ports receives an empty string.
    cmd->add_option("--ports", o->ports, "UDP ports as for serve --flightgear: IN (FlightGear's lines) and OUT "
                                         "(the panel's commands)")
        ->default_str("5500:5501")
        ->type_name("IN:OUT");
    cmd->callback([o] { run(*o); });
}

}  // namespace zephel::cli
