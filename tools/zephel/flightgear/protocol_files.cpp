/*
 * Writes FlightGear's generic-protocol XML for both directions from the mapping tables, along with
 * the fgfs options that point FlightGear at those files. Each table row becomes one chunk in table
 * order, which keeps the feed's field order the same as the order read_feed_line expects.
 */
#include "protocol_files.h"

#include <cstdio>

#include "mapping.h"

namespace zephel::cli::flightgear {

namespace {

// FlightGear rejects a protocol file whose comments hold a double hyphen,
// so the files carry no comments at all: names say what each chunk is.
std::string chunk(const std::string& name, const char* type, const char* node, const std::string& extra) {
    // The extra lines sit between type and node and must already carry their own indentation and
    // newline.
    return "   <chunk>\n    <name>" + name + "</name>\n    <type>" + type + "</type>\n" + extra + "    <node>" + node +
           "</node>\n   </chunk>\n";
}

std::string number(double v) {
    char text[32];
    // %.10g writes whole ranges such as 360 as "360" instead of "360.000000".
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

std::string document(const std::string& block, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<PropertyList>\n <generic>\n  <" + block +
           ">\n   <line_separator>newline</line_separator>\n   <var_separator>,</var_separator>\n" + body + "  </" +
           block + ">\n </generic>\n</PropertyList>\n";
}

}  // namespace

std::string feed_protocol_xml() {
    // The time chunk comes first, matching values[0] in the line reader; %.3f writes it to the
    // millisecond.
    std::string body = chunk("time", "float", kTimeProperty, "    <format>%.3f</format>\n");
    for (const FeedColumn& c : feed_columns())
        body += chunk("token " + std::to_string(c.token), "float", c.property,
                      std::string("    <format>") + c.format + "</format>\n");
    return document("output", body);
}

std::string command_protocol_xml() {
    std::string body;
    for (const CommandField& f : command_fields()) {
        // Every command field is relative, so FlightGear adds the sent value to the property, and
        // a 0 leaves it unchanged.
        std::string extra = "    <relative>true</relative>\n";
        // Bools get no range; floats get min and max, plus wrap where the table asks for it, as
        // the heading bug does within 0 .. 360.
        if (std::string(f.type) != "bool") {
            extra += "    <min>" + number(f.min) + "</min>\n    <max>" + number(f.max) + "</max>\n";
            if (f.wrap) extra += "    <wrap>true</wrap>\n";
        }
        body += chunk(f.name, f.type, f.property, extra);
    }
    return document("input", body);
}

std::vector<std::string> fgfs_options(const std::string& data_dir, FeedPorts ports) {
    return {"--data=" + data_dir,
            "--generic=socket,out," + std::to_string(kFeedRateHz) + ",127.0.0.1," + std::to_string(ports.in) +
                ",udp," + kFeedProtocol,
            "--generic=socket,in," + std::to_string(kCommandRateHz) + ",127.0.0.1," + std::to_string(ports.out) +
                ",udp," + kCommandProtocol};
}

}  // namespace zephel::cli::flightgear
