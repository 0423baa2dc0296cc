#pragma once
// Fetches over Qt Network on the calling (non-main) thread with a private event loop. Only
// HTTPS is used, redirects included; plain HTTP to this machine can be allowed for tests.
#include <string>

#include "framework/plugins/updater/fetcher.h"

namespace kovala_framework::updater {

struct TransportPolicy {
    bool allow_loopback_http = false;
};

// Whether a URL may be fetched (or redirected to) under the policy.
bool transport_allowed(const std::string& url, const TransportPolicy& policy);

class QtFetcher final : public Fetcher {
  public:
    explicit QtFetcher(TransportPolicy policy) : policy_(policy) {}
    Result<void> get(const std::string& url, const FetchLimits& limits,
                     const FetchSink& sink) override;

  private:
    TransportPolicy policy_;
};

}  // namespace kovala_framework::updater
