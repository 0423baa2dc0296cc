/*
 * Stands in for the updater's fetcher in tests. serve() registers a body per URL, and get() copies
 * it out under the mutex, refuses it if it exceeds the limits' byte cap, then hands it to the sink
 * in pieces of at most 1000 bytes.
 */
#pragma once
// Serves fixed bodies by URL; an unknown URL fails like a refused connection.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "framework/plugins/updater/fetcher.h"

namespace updater_test {

class FakeFetcher final : public kovala_framework::updater::Fetcher {
  public:
    void serve(const std::string& url, std::vector<std::uint8_t> body) {
        std::lock_guard lock(mutex_);
        bodies_[url] = std::move(body);
    }
    kovala_framework::Result<void> get(const std::string& url,
                                       const kovala_framework::updater::FetchLimits& limits,
                                       const kovala_framework::updater::FetchSink& sink) override {
        std::vector<std::uint8_t> body;
        {
            std::lock_guard lock(mutex_);
            const auto it = bodies_.find(url);
            // An unregistered URL fails before the sink hears anything.
            if (it == bodies_.end()) return kovala_framework::fail("Connection refused");
            // The copy lets the sink run without the lock held, and a later serve() cannot change
            // a body that is mid-delivery.
            body = it->second;
        }
        // The whole size is checked before started(), so an oversized body delivers nothing at
        // all.
        if (body.size() > limits.max_bytes) {
            return kovala_framework::fail(
                kovala_framework::updater::too_large_text(limits.max_bytes));
        }
        if (sink.started) sink.started(body.size());
        // Example: a 2500-byte body arrives as 1000, 1000 and 500 bytes; an empty body produces no
        // chunk yet still succeeds.
        for (std::size_t at = 0; at < body.size(); at += 1000) {
            const auto piece =
                std::span(body).subspan(at, std::min<std::size_t>(1000, body.size() - at));
            // A failing chunk stops delivery, and its failure becomes get's own result.
            if (auto taken = sink.chunk(piece); !taken) return taken;
        }
        return {};
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::uint8_t>> bodies_;
};

}  // namespace updater_test
