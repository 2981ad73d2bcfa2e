// Names in ZIP archives that are not flagged as UTF-8 are in code page 437.
#pragma once

#include <string>
#include <string_view>

/// `text` (bytes in code page 437) in UTF-8.
std::string CodePage437ToUtf8(std::string_view text);
