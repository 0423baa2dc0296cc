#pragma once
// How the updater reads a URL. The application uses Qt Network; tests may serve bytes directly.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/result.h"

namespace kovala_framework::updater {

struct FetchProgress {
    // Once, when the response starts: its announced length, when there is one.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // For every piece of the body received.
    std::function<void(std::uint64_t chunk_length)> chunk;
};

class Fetcher {
  public:
    virtual ~Fetcher() = default;
    // The whole body of a successful response, or a display text. Fails when the body would
    // exceed `max_bytes`. May block; never called on the main thread.
    virtual Result<std::vector<std::uint8_t>> get(const std::string& url, std::uint64_t max_bytes,
                                                  const FetchProgress* progress) = 0;
};

}  // namespace kovala_framework::updater
