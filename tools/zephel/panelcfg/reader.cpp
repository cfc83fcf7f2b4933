/*
 * Parses a panel.cfg into sections and then into numbered windows with their backgrounds and
 * placed gauges. Problems of form do not stop the run: they become warnings with file and line.
 * Reader splits the text into sections, and read_into reads from them. read_into follows a
 * [fltsim] alias to another panel.cfg and then builds windows in number order, each with a title
 * from [Window Titles]. Names are matched case-insensitively throughout, both in keys and in file
 * lookups via find_any_case. The first of several sections or keys with one name is the one read.
 */
#include "tools/zephel/panelcfg/reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "tools/zephel/output/errors.h"
#include "host/backend.h"
#include "host/regular_file.h"
#include "host/windows_text.h"
#include "tools/zephel/output/limits.h"
#include "tools/zephel/panelcfg/bitmaps.h"

namespace zephel::cli {

namespace fs = std::filesystem;

namespace {

// Aliases may lead on to further aliases, but never for ever.
constexpr int kMaxAliasDepth = 8;

// Folds ASCII letters only; bytes above 127 pass through unchanged.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool same_text(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// There is always at least one part: an empty string gives one empty part. Callers rely on this to
// index parts[0] without a check.
std::vector<std::string> split_commas(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        parts.push_back(trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// At most nine digits after an optional sign, so atoi cannot overflow an int (999,999,999 is below
// 2^31). For example, "+12" gives 12, while "-" and "" give nothing.
std::optional<int> whole_number(const std::string& text) {
    const size_t sign = text.empty() ? 0 : (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.empty() || text.size() > 9 + sign) return std::nullopt;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (size_t j = i; j < text.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(text[j]))) return std::nullopt;
    return std::atoi(text.c_str());
}

// strtod must use up the whole text, and the character filter then rejects spellings strtod would
// take, such as hexadecimal, inf, nan and leading blanks.
std::optional<double> decimal_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    for (char c : text)  // no hex, inf or nan spellings
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E')
            return std::nullopt;
    return v;
}

std::string two_digits(const std::string& word, int n) { return word + cfg_number(n); }

// The number in "window07", "Gauge3" or "Window 11": the word, then digits
// only (blanks between them are read here, to be warned about).
std::optional<int> any_number(const std::string& name, const std::string& word) {
    const std::string l = lower(trim(name));
    // The name must be longer than the word, so "gauge" alone has no number.
    if (l.size() <= word.size() || l.compare(0, word.size(), word) != 0) return std::nullopt;
    const std::string digits = trim(l.substr(word.size()));
    static_assert(kMaxCfgNumber == 9999);
    if (digits.empty() || digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return std::atoi(digits.c_str());
}

// "window07" -> 7, "gauge12" -> 12, "gauge100" -> 100: the simulator asks
// for each name as the word and the number written with two digits at
// least, so "Window7" or "gauge007" is never read.
std::optional<int> numbered(const std::string& name, const std::string& word) {
    const auto n = any_number(name, word);
    if (n && lower(trim(name)) == two_digits(word, *n)) return n;
    return std::nullopt;
}

// The spelling the simulator asks for, when `name` is the word with a
// number written another way ("Window0" -> "window00", "Window 11" ->
// "window11").
std::optional<std::string> misnumbered(const std::string& name, const std::string& word) {
    const auto n = any_number(name, word);
    if (n && !numbered(name, word)) return two_digits(word, *n);
    return std::nullopt;
}

// Why a misnumbered name of `things` ("windows") is not read.
std::string asked_for(const std::string& name, const std::string& things) {
    // The extra hint about the space is added only when the name has a blank or tab inside it.
    const bool spaced = trim(name).find_first_of(" \t") != std::string::npos;
    return "the simulator asks for " + things + " by two-digit numbers" + (spaced ? " right after the word, no space" : "");
}

// The panel.cfg's text in UTF-8. The simulator reads it as Windows-1252;
// a file an editor marked as UTF-8 with a byte-order mark, and that is
// UTF-8 throughout, is taken as it is.
std::string as_utf8(std::string_view text) {
    // The mark is removed before either branch, so its bytes never reach the text. The rest is
    // kept as UTF-8 only if it is valid UTF-8 throughout; otherwise it is converted as
    // Windows-1252.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    const bool marked = text.starts_with(bom);
    if (marked) text.remove_prefix(bom.size());
    return marked && is_utf8(text) ? std::string(text) : cp1252_to_utf8(text);
}

// A name in a folder as text: UTF-8 as Linux file systems hold it, or, when
// it is not UTF-8, the Windows-1252 bytes an unpacked Windows archive left.
std::string file_name_text(const fs::path& name) {
    const std::string bytes = name.string();
    return is_utf8(bytes) ? bytes : cp1252_to_utf8(bytes);
}

// Levenshtein distance over bytes, one row at a time; diagonal holds the previous row's value at
// j-1. For example, "kitten" and "sitting" give 3.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Reads one file's lines into sections; problems of form go to `warn`.
class Reader {
public:
    Reader(fs::path file, const ModuleGauges& module, std::vector<CfgWarning>& warnings)
        : file_(std::move(file)), module_(module), warnings_(warnings) {}

    void warn(int line, std::string message) { warnings_.push_back({file_, line, std::move(message)}); }

    // Lines are split on '\n' alone; a '\r' left at the end is removed by trim. Everything from
    // "//" onwards is dropped, even inside a value, while ';' marks a comment only at the start of
    // a line. Keys and values are split at the first '=' and trimmed.
    std::vector<CfgSection> sections(const std::string& bytes) {
        const std::string text = as_utf8(bytes);
        std::vector<CfgSection> out;
        size_t at = 0;
        int line_number = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            ++line_number;
            if (const size_t comment = line.find("//"); comment != std::string::npos) line.erase(comment);
            line = trim(line);
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                const size_t close = line.find(']');
                if (close == std::string::npos) {
                    warn(line_number, "section name without its closing ']': write [" + trim(line.substr(1)) + "]");
                    // The section is still opened, under the rest of the line, so the entries that
                    // follow are not lost.
                    out.push_back({trim(line.substr(1)), line_number, {}});
                } else {
                    out.push_back({trim(line.substr(1, close - 1)), line_number, {}});
                }
                continue;
            }
            const size_t eq = line.find('=');
            if (eq == std::string::npos) {
                warn(line_number, "'" + line + "' is not KEY=VALUE; the line is ignored");
                continue;
            }
            if (out.empty()) {
                warn(line_number, "'" + line + "' stands before any [section]; the line is ignored");
                continue;
            }
            out.back().entries.push_back({trim(line.substr(0, eq)), trim(line.substr(eq + 1)), line_number});
        }
        return out;
    }

    // written is set in every case. path stays empty when the file is not found, and picture stays
    // unset when the file cannot be decoded; the window is then drawn without it.
    CfgBackground background(const fs::path& folder, const CfgEntry& e) {
        CfgBackground bg;
        bg.written = e.value;
        if (e.value.empty()) {
            warn(e.line, e.key + "= names no bitmap; give the background's file name, e.g. " + e.key + "=panel.bmp");
            return bg;
        }
        bg.path = find_any_case(folder, e.value);
        if (bg.path.empty()) {
            warn(e.line, "background bitmap '" + e.value + "' is not in the panel folder " + folder.string() +
                             "; put it there or correct " + e.key + "=; the window is drawn without it");
            return bg;
        }
        try {
            bg.picture = read_panel_bitmap(bg.path);
        } catch (const Failure& f) {
            warn(e.line, "background '" + e.value + "' is not a bitmap the simulator shows (" + f.what() +
                             "); save it as an 8-bit or 24-bit .bmp");
        }
        return bg;
    }

    void window_entry(CfgWindow& w, const fs::path& folder, const CfgEntry& e, std::map<int, const CfgEntry*>& gauges) {
        const std::string key = lower(e.key);
        const auto malformed = [&](const std::string& expected) {
            warn(e.line, e.key + "=" + e.value + ": expected " + expected + "; the line is ignored");
        };
        if (key == "file") {
            w.file = background(folder, e);
        } else if (key == "file_1024") {
            w.file_1024 = background(folder, e);
        } else if (key == "background_color") {
            const auto parts = split_commas(e.value);
            std::optional<int> c[3];
            // Up to three parts are parsed, and any count other than three is then refused, so
            // "40,42" and "1,2,3,4" are both malformed.
            for (size_t i = 0; i < 3 && i < parts.size(); ++i) c[i] = whole_number(parts[i]);
            if (parts.size() != 3 || !c[0] || !c[1] || !c[2] || *c[0] < 0 || *c[0] > 255 || *c[1] < 0 ||
                *c[1] > 255 || *c[2] < 0 || *c[2] > 255)
                return malformed("red, green and blue from 0 to 255, e.g. background_color=40,42,44");
            w.background_color = Rgb{static_cast<uint8_t>(*c[0]), static_cast<uint8_t>(*c[1]), static_cast<uint8_t>(*c[2])};
        } else if (key == "size_mm") {
            const auto parts = split_commas(e.value);
            const auto width = whole_number(parts[0]);
            // A missing height stands in as 1 only to pass the check below; size_mm_height is set
            // only when a height was written.
            const auto height = parts.size() > 1 ? whole_number(parts[1]) : std::optional<int>(1);
            if (parts.size() > 2 || !width || !height || *width <= 0 || *height <= 0)
                return malformed("a width and optionally a height in whole units above 0, e.g. size_mm=640,480");
            w.size_mm_width = width;
            if (parts.size() > 1) w.size_mm_height = height;
        } else if (key == "position") {
            const auto p = whole_number(e.value);
            if (!p || *p < 0 || *p > 8)
                return malformed("a screen place from 0 (top left) to 8 (bottom right), e.g. position=7 (bottom centre)");
            w.position = p;
        } else if (key == "window_size" || key == "window_pos") {
            const auto parts = split_commas(e.value);
            std::optional<double> a, b;
            if (parts.size() == 2) a = decimal_number(parts[0]), b = decimal_number(parts[1]);
            const bool size = key == "window_size";
            // A size may be the whole screen (1) but not 0; a position may be 0 but not 1, so a
            // window always starts on the screen.
            const bool in_range = a && b && (size ? *a > 0 && *a <= 1 && *b > 0 && *b <= 1
                                                  : *a >= 0 && *a < 1 && *b >= 0 && *b < 1);
            if (!in_range)
                return malformed(size ? "two fractions of the screen above 0 and at most 1, e.g. window_size=1.0,0.5"
                                      : "two fractions of the screen from 0 up to below 1, e.g. window_pos=0.0,0.5");
            (size ? w.window_size : w.window_pos) = std::pair{*a, *b};
        } else if (key == "window_size_ratio") {
            const auto r = decimal_number(e.value);
            if (!r || *r <= 0 || *r > 16) return malformed("a scale above 0, e.g. window_size_ratio=1.000");
            w.window_size_ratio = *r;
        } else if (key == "visible") {
            const auto v = whole_number(e.value);
            if (!v || (*v != 0 && *v != 1)) return malformed("0 (hidden until opened) or 1 (shown), e.g. visible=1");
            w.visible = *v == 1;
        } else if (key == "ident") {
            w.ident = e.value;
        } else if (const auto n = numbered(e.key, "gauge")) {
            // The map keeps the first entry for each gauge number, so a repeated gaugeNN is warned
            // about and the first one stands.
            if (const auto [it, fresh] = gauges.emplace(*n, &e); !fresh)
                warn(e.line, e.key + " is given twice (first at line " + std::to_string(it->second->line) +
                                 "); the simulator reads the first, so this line is ignored");
        } else if (const auto spelt = misnumbered(e.key, "gauge")) {
            warn(e.line, e.key + " is not read: " + asked_for(e.key, "gauges") + "; write " + *spelt);
        }
        // Any other key (window_size_ratio's relatives, zoom, nomenu,
        // child_3d and so on) is kept in the section and ignored.
    }

    std::optional<CfgGauge> gauge(int number, const CfgEntry& e) {
        CfgGauge g;
        g.number = number;
        g.line = e.line;
        const auto parts = split_commas(e.value);
        // parts[0] always exists (see split_commas). module_.gauges.front() below is safe because
        // parse_panel_cfg refuses a module with no gauges.
        const std::string& id = parts[0];
        if (id.empty()) {
            warn(e.line, e.key + "= names no gauge; write MODULE!GAUGE, X, Y, e.g. " + e.key + "=" + module_.module +
                             "!" + module_.gauges.front() + ", 10, 10");
            return std::nullopt;
        }
        // FS2000 on: module!gauge. FS98: module.gauge. A bare module name
        // means the module's first gauge.
        const size_t bang = id.find('!');
        const size_t dot = id.find('.');
        if (bang != std::string::npos) {
            g.module = trim(id.substr(0, bang));
            g.name = trim(id.substr(bang + 1));
        } else if (dot != std::string::npos && !same_text(id.substr(dot + 1), "gau")) {
            g.module = trim(id.substr(0, dot));
            g.name = trim(id.substr(dot + 1));
        } else {
            g.module = id;
        }
        if (g.module.size() > 4 && same_text(g.module.substr(g.module.size() - 4), ".gau"))
            g.module.erase(g.module.size() - 4);

        if (same_text(g.module, module_.module)) {
            if (g.name.empty()) {
                g.owner = GaugeOwner::ThisModule;
                g.gauge = module_.gauges.front();
                // The warning is given only when a '!' or a '.' separator was written with nothing
                // after it. A bare module name, or NAME.gau, places the first gauge without a
                // word.
                if (bang != std::string::npos || (dot != std::string::npos && !same_text(id.substr(dot + 1), "gau")))
                    warn(e.line, e.key + " names no gauge after the module; the first gauge, " + g.gauge +
                                     ", is placed; write " + module_.module + "!GAUGE, e.g. " + module_.module + "!" +
                                     g.gauge);
            } else if (std::find(module_.gauges.begin(), module_.gauges.end(), g.name) != module_.gauges.end()) {
                g.owner = GaugeOwner::ThisModule;
                g.gauge = g.name;
            } else {
                g.owner = GaugeOwner::Unknown;
                // Names of this module must match exactly, case included, so a case slip here also
                // gets the nearest-name hint.
                warn(e.line, "\"" + g.name + "\" is not a gauge of " + module_.module + "; did you mean \"" +
                                 nearest_name(g.name, module_.gauges) + "\"? (gauge names are matched exactly)");
            }
        }

        if (parts.size() < 3) {
            warn(e.line, e.key + " gives no position; write " + g.label() + ", X, Y[, WIDTH[, HEIGHT]]; the gauge is not placed");
            return std::nullopt;
        }
        static const char* const field_names[] = {"", "x position", "y position", "width", "height"};
        std::optional<int> v[5];
        // Fields 1 to 4 are x, y, width and height. A bad x or y drops the gauge. A bad or zero
        // width or height is only cleared, so the gauge keeps its own size.
        for (size_t i = 1; i < parts.size() && i < 5; ++i) {
            v[i] = whole_number(parts[i]);
            const bool size = i >= 3;
            if (!v[i] || (size && *v[i] <= 0)) {
                warn(e.line, "'" + parts[i] + "' is not a " + (size ? "whole number above 0" : "whole number") +
                                 " (the " + field_names[i] + " of " + g.label() + ")" +
                                 (size ? "; the gauge keeps its own size" : "; the gauge is not placed"));
                if (!size) return std::nullopt;
                v[i].reset();
            }
        }
        if (parts.size() > 5)
            warn(e.line, e.key + " has " + std::to_string(parts.size()) +
                             " fields; only MODULE!GAUGE, X, Y, WIDTH, HEIGHT are read, the rest is ignored");
        // Both values are set: there are at least three parts, and the loop returned early if
        // either of them failed.
        g.x = *v[1];
        g.y = *v[2];
        g.width = v[3];
        // A height counts only with a width; "10, 10, , 50" has an empty width, so 50 is dropped
        // and the line below warns about it.
        g.height = v[3] ? v[4] : std::nullopt;
        if (!v[3] && v[4]) warn(e.line, "a height without a width is ignored; give both, or the width alone");
        return g;
    }

    CfgWindow window(int number, const CfgSection& s, const fs::path& folder) {
        CfgWindow w;
        w.number = number;
        w.line = s.line;
        std::map<int, const CfgEntry*> gauges;
        std::map<std::string, int> seen;
        for (const CfgEntry& e : s.entries) {
            // gaugeNN keys skip this check because the gauges map in window_entry handles their
            // duplicates with its own message. Every other key is folded to lowercase here, so
            // "File" and "file" count as the same key.
            if (!numbered(e.key, "gauge")) {
                if (const auto [it, fresh] = seen.emplace(lower(e.key), e.line); !fresh) {
                    warn(e.line, e.key + " is given twice in [" + s.name + "] (first at line " +
                                     std::to_string(it->second) + "); the simulator reads the first");
                    continue;
                }
            }
            window_entry(w, folder, e, gauges);
        }
        int expected = 0;
        // The map runs in number order, and expected moves on only when a number is read. With
        // gauge00, gauge01 and gauge03, the gauge03 entry sees expected 2 and is warned about, and
        // so is every gauge after it.
        for (const auto& [n, e] : gauges) {
            if (n != expected) {
                warn(e->line, e->key + " is not read: gauge numbers stop at the first missing one, " +
                                  two_digits("gauge", expected) + "; renumber from " + two_digits("gauge", expected));
                continue;
            }
            ++expected;
            if (auto g = gauge(n, *e)) w.gauges.push_back(std::move(*g));
        }
        return w;
    }

private:
    fs::path file_;
    const ModuleGauges& module_;
    std::vector<CfgWarning>& warnings_;
};

// Only a regular file within the limit: a FIFO or a device named as the
// panel.cfg is refused at once, never waited on or read for ever.
std::string read_text(const fs::path& file) {
    try {
        const std::vector<uint8_t> bytes = read_regular_file(file, kMaxPanelCfgBytes, "panel.cfg");
        return {bytes.begin(), bytes.end()};
    } catch (const HostError& e) {
        throw Failure(e.what());
    }
}

fs::path panel_cfg_in(const fs::path& folder) {
    const fs::path found = find_any_case(folder, "panel.cfg");
    return found.empty() ? folder / "panel.cfg" : found;
}

// Puts one file's warnings, found section by section, in line order.
void sort_by_line(std::vector<CfgWarning>& warnings, size_t from) {
    std::stable_sort(warnings.begin() + static_cast<std::ptrdiff_t>(from), warnings.end(),
                     [](const CfgWarning& a, const CfgWarning& b) { return a.line < b.line; });
}

// The file's own sections replace any before it in cfg, and visited holds the canonical path of
// every panel.cfg read so far in this chain.
void read_into(PanelCfg& cfg, const fs::path& file, const std::string& text, const ModuleGauges& module,
               std::set<fs::path>& visited) {
    const size_t first_warning = cfg.warnings.size();
    cfg.file = file;
    cfg.folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    Reader reader(file, module, cfg.warnings);
    cfg.sections = reader.sections(text);

    // The simulator uses the first of several sections of one name.
    std::map<std::string, const CfgSection*> by_name;
    // by_name is keyed by the lowercase name and keeps the first section of each name.
    for (const CfgSection& s : cfg.sections) {
        if (const auto [it, fresh] = by_name.emplace(lower(s.name), &s); !fresh)
            reader.warn(s.line, "[" + s.name + "] is given twice (first at line " + std::to_string(it->second->line) +
                                    "); the simulator reads the first, so this one is ignored");
    }

    if (const auto fltsim = by_name.find("fltsim"); fltsim != by_name.end()) {
        // Only the first alias entry is acted on: it is either followed, and the function returns,
        // or warned about, and the loop breaks.
        for (const CfgEntry& e : fltsim->second->entries) {
            if (!same_text(e.key, "alias")) continue;
            // alias=c172\panel is a folder under the simulator's Aircraft
            // folder, two levels above this panel folder.
            std::error_code ec;
            // The panel folder's grandparent: /sim/Aircraft/c172x/panel gives /sim/Aircraft.
            const fs::path aircraft = fs::absolute(cfg.folder, ec).parent_path().parent_path();
            const fs::path target = find_any_case(aircraft, e.value);
            const fs::path target_cfg = target.empty() ? fs::path() : panel_cfg_in(target);
            if (target.empty() || !fs::is_regular_file(target_cfg, ec)) {
                reader.warn(e.line, "alias '" + e.value + "' leads to no panel.cfg under " + aircraft.string() +
                                        "; write the aliased panel folder relative to the Aircraft folder, "
                                        "e.g. alias=c172\\panel");
                break;
            }
            const fs::path canonical = fs::weakly_canonical(target_cfg, ec);
            if (visited.count(canonical)) {
                reader.warn(e.line, "alias '" + e.value + "' leads back to a panel.cfg already read (" +
                                        target_cfg.string() + "); the alias is not followed");
                break;
            }
            // visited starts with the first file, so after eight aliases it holds nine, and a
            // ninth alias sees 9 > 8 and is not followed.
            if (visited.size() > kMaxAliasDepth) {
                reader.warn(e.line, "alias '" + e.value + "' is the " + std::to_string(visited.size()) +
                                        "th in a row; aliases are followed " + std::to_string(kMaxAliasDepth) +
                                        " deep, so this one is not; point it at the panel folder itself");
                break;
            }
            visited.insert(canonical);
            // This file's warnings are put in order before the aliased file's are added after
            // them. The return below means this file's own windows are not read; the aliased
            // panel.cfg takes their place.
            sort_by_line(cfg.warnings, first_warning);
            read_into(cfg, target_cfg, read_text(target_cfg), module, visited);
            return;
        }
    }

    std::map<int, std::string> titles;
    if (const auto t = by_name.find("window titles"); t != by_name.end()) {
        for (const CfgEntry& e : t->second->entries) {
            if (const auto n = numbered(e.key, "window"))
                titles.emplace(*n, e.value);
            else if (const auto spelt = misnumbered(e.key, "window"))
                reader.warn(e.line, e.key + "= is not read: " + asked_for(e.key, "window titles") + "; write " +
                                        e.key.substr(0, 6) + spelt->substr(6) + "=");
        }
    }

    std::map<int, const CfgSection*> windows;
    // The keys are already lowercase, so numbered compares against the simulator's spelling
    // directly; the windows map then orders sections by number, not by name.
    for (const auto& [name, s] : by_name) {
        if (const auto n = numbered(name, "window"))
            windows.emplace(*n, s);
        else if (const auto spelt = misnumbered(name, "window"))
            reader.warn(s->line, "[" + s->name + "] is not read: " + asked_for(s->name, "windows") + "; write [" +
                                     s->name.substr(0, 6) + spelt->substr(6) + "]");
    }
    int expected = 0;
    // As with gauges, the first gap in the numbers ends the windows read: every later section is
    // warned about rather than read.
    for (const auto& [n, s] : windows) {
        if (n != expected) {
            reader.warn(s->line, "[" + s->name + "] is not read: window numbers stop at the first missing one, [" +
                                     two_digits("Window", expected) + "]; renumber from there");
            continue;
        }
        ++expected;
        CfgWindow w = reader.window(n, *s, cfg.folder);
        if (const auto t = titles.find(n); t != titles.end()) w.title = t->second;
        cfg.windows.push_back(std::move(w));
    }
    sort_by_line(cfg.warnings, first_warning);
}

}  // namespace

std::string CfgWarning::text() const { return file.string() + ":" + std::to_string(line) + ": warning: " + message; }

std::string CfgGauge::label() const { return name.empty() ? module : module + "!" + name; }

// Case and spaces are folded (a space counts as '_') before the distance is taken. On a tie the
// earlier name wins, and an empty list gives "".
std::string nearest_name(const std::string& written, const std::vector<std::string>& names) {
    const auto fold = [](std::string s) {
        s = lower(std::move(s));
        std::replace(s.begin(), s.end(), ' ', '_');
        return s;
    };
    std::string best;
    size_t best_distance = SIZE_MAX;
    for (const std::string& n : names) {
        const size_t d = edit_distance(fold(written), fold(n));
        if (d < best_distance) best_distance = d, best = n;
    }
    return best;
}

// Backslashes become slashes, so Windows-style relative paths work. Each part is tried as written
// first, then against the directory listing ignoring case; with several case variants, the first
// one listed is taken. An empty path is returned when any part is missing.
fs::path find_any_case(const fs::path& base, const std::string& relative) {
    std::string rel = relative;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    fs::path here = base;
    std::error_code ec;
    for (const fs::path& part : fs::path(rel)) {
        const std::string name = part.string();
        if (name.empty() || name == "/" || name == ".") continue;
        if (name == "..") {
            // ".." is passed through without a lookup; the final exists check still catches a path
            // that leads nowhere.
            here = here / "..";
            continue;
        }
        if (fs::exists(here / name, ec)) {
            here /= name;
            continue;
        }
        fs::path match;
        // If here is not a directory, ec is set and the loop yields nothing, so the lookup fails
        // with an empty path.
        for (const auto& entry : fs::directory_iterator(here, ec))
            if (same_text(file_name_text(entry.path().filename()), name)) {
                match = entry.path();
                break;
            }
        if (match.empty()) return {};
        here = match;
    }
    return fs::exists(here, ec) ? here : fs::path();
}

// Includes backgrounds that are missing, at the path where they would be, in window order, file=
// before file_1024= for each window.
std::vector<fs::path> background_files(const PanelCfg& cfg) {
    std::vector<fs::path> files;
    for (const CfgWindow& w : cfg.windows)
        for (const CfgBackground* b : {&w.file, &w.file_1024}) {
            if (b->written.empty()) continue;
            fs::path found = find_any_case(cfg.folder, b->written);
            if (found.empty()) {  // where it would be written, to be missing there until it comes
                std::string rel = b->written;
                std::replace(rel.begin(), rel.end(), '\\', '/');
                found = cfg.folder / rel;
            }
            files.push_back(std::move(found));
        }
    return files;
}

PanelCfg read_panel_cfg(const fs::path& file_or_folder, const ModuleGauges& module) {
    std::error_code ec;
    fs::path file = file_or_folder;
    if (fs::is_directory(file_or_folder, ec)) {
        // The panel.cfg is looked up ignoring case; if none is found, folder/panel.cfg is used,
        // and the exists check below reports that name.
        file = panel_cfg_in(file_or_folder);
        if (!fs::exists(file, ec))
            throw Failure(file_or_folder.string() + ": no panel.cfg in this folder; give an aircraft's panel folder "
                                                    "or its panel.cfg");
    } else if (!fs::exists(file, ec)) {
        throw Failure(file_or_folder.string() + ": no such file; give an aircraft's panel folder or its panel.cfg");
    }
    return parse_panel_cfg(read_text(file), file, module);
}

PanelCfg parse_panel_cfg(const std::string& text, const fs::path& file, const ModuleGauges& module) {
    if (module.gauges.empty()) throw Failure("no gauges to place: the module " + module.module + " lists none");
    PanelCfg cfg;
    std::error_code ec;
    // The starting file is in visited from the start, so an alias leading back to it is caught.
    std::set<fs::path> visited{fs::weakly_canonical(file, ec)};
    read_into(cfg, file, text, module, visited);
    return cfg;
}

}  // namespace zephel::cli
