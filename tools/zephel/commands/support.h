// What several commands share: the token/failure/tick conditions, gauge
// lookup by name and small formatting helpers.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zephel/backend_choice.h"
#include "host/host.h"
#include "tools/zephel/output/output_file.h"
#include "tools/zephel/sheet.h"

namespace zephel::cli {

constexpr const char* MODULE_NAME = "Rt_Zephel";

// What every drawing and state command takes: token values, failures and
// how many update ticks to run before looking.
struct Conditions {
    std::vector<std::string> set;
    std::vector<std::string> fail;
    int ticks = 1;

    void add_to(CLI::App* cmd);
    // Malformed values are usage errors: checked before anything is loaded.
    void check() const;
    void apply(Host& host) const;
    // warn_unused for the tokens and keys given.
    void warn(const Host& host) const;
};

// The gauge called `name`; UsageError listing the valid names otherwise.
const Gauge& find_gauge(Host& host, const std::string& name);

std::vector<const Gauge*> all_gauges(Host& host);

// The files the chosen backend reads: the module, or every bitmap of the
// resources directory.
InputFiles input_files(const BackendChoice& choice);

// Option checks, done on the text as given: a finite number above zero
// ("--scale"), a decimal whole number from lo to hi ("--ticks").
CLI::Validator finite_positive();
CLI::Validator whole_number(int lo, int hi);

// One line on stderr for each token no gauge reads and each failure key no
// gauge has: the setting changes nothing, which is worth knowing.
void warn_unused(const Host& host, const std::vector<uint32_t>& tokens, const std::vector<uint32_t>& failure_keys);

// Prints a report built whole beforehand; a failed write shows when stdout
// is flushed at the end (run_command_line).
void print_report(const std::string& text);

std::string hex(uint32_t v);

// printf onto the end of `out`, for reports built whole before printing.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zephel::cli
