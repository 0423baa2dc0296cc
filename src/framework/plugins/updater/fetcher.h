#pragma once
// How the updater reads a URL. The application uses Qt Network; tests may serve bytes directly.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/core/result.h"

namespace kovala_framework::updater {

inline constexpr const char* kServerStoppedAnswering = "the update server stopped answering";

struct FetchLimits {
    std::uint64_t max_bytes = 0;
    // For the whole transfer, connection included.
    std::chrono::milliseconds deadline{0};
    // The longest wait for the next byte (or for the connection): beyond it the transfer ends
    // with kServerStoppedAnswering.
    std::chrono::milliseconds stall{0};
    // The failure text when the deadline passes.
    std::string deadline_text;
};

struct FetchSink {
    // Once, when the response starts: its announced length, when there is one.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // Every piece of the body, in order; a failure ends the transfer with its text.
    std::function<Result<void>(std::span<const std::uint8_t> chunk)> chunk;
};

class Fetcher {
  public:
    virtual ~Fetcher() = default;
    // Hands the body of a successful response to the sink as it arrives, or answers a display
    // text. A body that is or would grow larger than `max_bytes` is refused: when the server
    // announces its length, before any of it is read. May block; never called on the main
    // thread.
    virtual Result<void> get(const std::string& url, const FetchLimits& limits,
                             const FetchSink& sink) = 0;
};

// The whole body in memory, for small answers such as the release manifest.
Result<std::vector<std::uint8_t>> fetch_into_memory(Fetcher& fetcher, const std::string& url,
                                                    const FetchLimits& limits);

// The failure text for a body that is larger than the limit.
std::string too_large_text(std::uint64_t max_bytes);

}  // namespace kovala_framework::updater
