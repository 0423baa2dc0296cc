#pragma once
// What answers and logs may repeat of a page's input: never more than a short prefix.
#include <cstddef>
#include <string>
#include <string_view>

namespace kovala_framework {

// `text` cut to at most `max_bytes` (at a UTF-8 character boundary) with "…" when it was longer.
inline std::string shortened(std::string_view text, std::size_t max_bytes = 200) {
    if (text.size() <= max_bytes) return std::string(text);
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "…";
}

}  // namespace kovala_framework
