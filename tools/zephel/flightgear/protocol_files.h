// The two FlightGear protocol files made from the mapping, and the fgfs
// options that use them.
//
//   DIR/Protocol/rt-zephel-feed.xml      FlightGear -> zephel, one line a sample
//   DIR/Protocol/rt-zephel-commands.xml  zephel -> FlightGear, one line a key event
#pragma once

#include <string>
#include <vector>

#include "feed.h"

namespace zephel::cli::flightgear {

std::string feed_protocol_xml();
std::string command_protocol_xml();

// The fgfs options, one per item: --data=DIR and the two --generic sockets.
std::vector<std::string> fgfs_options(const std::string& data_dir, FeedPorts ports);

}  // namespace zephel::cli::flightgear
