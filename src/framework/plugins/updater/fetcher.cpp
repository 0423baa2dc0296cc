/*
 * Gathers a fetched body into one in-memory buffer and refuses it as soon as it would pass the
 * byte limit; also builds the text used for that refusal.
 */
#include "framework/plugins/updater/fetcher.h"

namespace kovala_framework::updater {

Result<std::vector<std::uint8_t>> fetch_into_memory(Fetcher& fetcher, const std::string& url,
                                                    const FetchLimits& limits) {
    std::vector<std::uint8_t> body;
    FetchSink sink;
    sink.chunk = [&](std::span<const std::uint8_t> chunk) -> Result<void> {
        // Written as the room left, which never wraps because body stays within max_bytes: with
        // max_bytes 10 and 8 bytes held, a 3-byte chunk is refused.
        if (chunk.size() > limits.max_bytes - body.size())
            return fail(too_large_text(limits.max_bytes));
        body.insert(body.end(), chunk.begin(), chunk.end());
        return {};
    };
    if (auto got = fetcher.get(url, limits, sink); !got) return fail(got.error());
    return body;
}

std::string too_large_text(std::uint64_t max_bytes) {
    return "the response is larger than " + std::to_string(max_bytes) + " bytes";
}

}  // namespace kovala_framework::updater
