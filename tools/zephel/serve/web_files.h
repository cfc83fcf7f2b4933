// The page's files (index.html, panel.css, panel.js), built into zephel
// from tools/zephel/serve/web/ so the binary serves them from anywhere.
#pragma once

#include <optional>
#include <string_view>

namespace zephel::cli {

struct WebFile {
    std::string_view content;
    std::string_view type;  // the Content-Type
};

std::optional<WebFile> web_file(std::string_view name);

}  // namespace zephel::cli
