/*
 * Checks a link a page wants opened: its length first, then that split_url accepts it, then that
 * any authority it has names a host.
 */
#include "framework/access/url_to_open.h"

#include "framework/access/url.h"
#include "framework/core/invalid_args.h"

namespace kovala_framework {

Result<void> check_url_to_open(std::string_view url, std::string_view command) {
    if (url.size() > kMaxUrlToOpen) {
        return invalid_args("url", command,
                            "the URL is longer than " + std::to_string(kMaxUrlToOpen) + " bytes");
    }
    auto parts = split_url(url);
    if (!parts) return invalid_args("url", command, "not a URL: " + parts.error());
    // Text without an authority passes with an empty host; only "//" followed by no host is
    // refused.
    if (parts.value().has_authority && parts.value().host.empty()) {
        return invalid_args("url", command, "the URL has no host");
    }
    return {};
}

}  // namespace kovala_framework
