// Text from Windows files (a module's gauge names, a panel.cfg) is in the
// Windows-1252 code page, the "ANSI" text of the Western European Windows
// the simulators ran on; everything zephel prints or puts into JSON is
// UTF-8. These are the two halves of that rule.
#pragma once

#include <string>
#include <string_view>

namespace zephel {

// Each byte as the character Windows-1252 gives it. The five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 control
// of the same number, as Windows' own conversion does, so that different
// bytes always give different text.
std::string cp1252_to_utf8(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_utf8(std::string_view bytes);

}  // namespace zephel
