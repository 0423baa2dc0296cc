/*
 * Looks a request path up in the embedded page table, whose entries are Brotli-compressed and
 * keyed by paths starting with "/". A found entry is decompressed in full and paired with a MIME
 * type chosen from the key's extension. Each call creates and destroys its own decoder, so lookups
 * share no decoder state.
 */
#include "framework/pages/embedded_pages.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace kovala_framework {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// The whole input is handed over at once, so the decoder should stop only for want of output
// space; each pass drains up to 16 KiB into chunk and appends it.
std::optional<std::string> decompress(const std::vector<std::uint8_t>& input) {
    // Null allocator arguments select the library's default allocation; creation can still fail
    // and give null.
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    std::string output;
    std::array<std::uint8_t, 16384> chunk{};
    std::size_t available_in = input.size();
    const std::uint8_t* next_in = input.data();
    while (true) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        const auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        // next_out - chunk.data() is what this pass wrote; it is appended before the status test
        // so the final pass's bytes are kept.
        output.append(reinterpret_cast<const char*>(chunk.data()),
                      static_cast<std::size_t>(next_out - chunk.data()));
        if (status == BROTLI_DECODER_RESULT_SUCCESS) return output;
        // Output space is the only thing we can supply; anything else is a broken stream.
        if (status != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
    }
}

// The extension counts only when the last dot lies after the last slash: "/a.b/c" gives "" and
// "/x/App.JS" gives "js". Only ASCII letters are lowered.
std::string lower_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    // Scanned in order and compared exactly with the lowered extension; an empty extension matches
    // no row.
    static constexpr Entry kTypes[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/vnd.microsoft.icon"},
        {"txt", "text/plain"},
        {"wasm", "application/wasm"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"map", "application/json"},
    };
    const std::string ext = lower_extension(path);
    for (const auto& entry : kTypes) {
        if (entry.extension == ext) return entry.type;
    }
    return "application/octet-stream";
}

std::optional<ServedPage> find_embedded_page(const EmbeddedPageTable& pages,
                                             std::string_view path) {
    std::string key;
    // The key is matched exactly, with no folding of "." or "..": "about.html" becomes
    // "/about.html".
    if (path.empty() || path == "/") {
        key = "/index.html";
    } else if (!path.starts_with('/')) {
        key = "/" + std::string(path);
    } else {
        key = std::string(path);
    }
    const auto it = pages.entries.find(key);
    if (it == pages.entries.end()) return std::nullopt;
    // Decompressed again on every call; nothing is cached.
    auto bytes = decompress(it->second);
    if (!bytes) return std::nullopt;
    // The type comes from the key, so a request for "/" is served as text/html from "/index.html".
    return ServedPage{std::move(*bytes), std::string(mime_type_for(key))};
}

}  // namespace kovala_framework
