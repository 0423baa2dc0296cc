/*
 * Turns the updater's JSON settings object into UpdaterSettings, failing with a message that names
 * the first bad field. parse_updater_settings checks "endpoints", "pubkey" and "installRoot" in
 * that order, then passes the same object to parse_limits. parse_limits runs a table of optional
 * limit keys through optional_count and writes each key that is present over its default in
 * UpdateLimits.
 */
#include "framework/plugins/updater/updater_settings.h"

#include <functional>

#include "framework/plugins/updater/minisign.h"

namespace kovala_framework::updater {

namespace {

// An optional positive whole number no larger than `max`; nothing when absent.
Result<std::optional<std::uint64_t>> optional_count(const Json& json, const char* key,
                                                    std::uint64_t max) {
    const auto value = json.find(key);
    if (value == json.end()) return std::optional<std::uint64_t>();
    // A negative integer fails here: for -5, is_number_integer is true but -5 > 0 is false. A
    // fractional number fails both tests. Unsigned 0 still counts as positive, so the zero test
    // below is what rejects it.
    const bool positive = value->is_number_unsigned() ||
                          (value->is_number_integer() && value->get<std::int64_t>() > 0);
    if (!positive || value->get<std::uint64_t>() == 0 || value->get<std::uint64_t>() > max) {
        return fail("invalid updater settings: \"" + std::string(key) +
                    "\" is not a whole number from 1 to " + std::to_string(max));
    }
    return std::optional(value->get<std::uint64_t>());
}

Result<UpdateLimits> parse_limits(const Json& json) {
    // The largest byte limit is 2^50 bytes, and the largest time limit is one week (604800
    // seconds).
    constexpr std::uint64_t kMaxBytes = 1ull << 50;
    constexpr std::uint64_t kMaxSeconds = 7 * 24 * 3600;
    UpdateLimits limits;
    // Each row pairs a key with its ceiling and a setter. The setters capture `limits` by
    // reference, so they write into the local that is returned below.
    const struct {
        const char* key;
        std::uint64_t max;
        std::function<void(std::uint64_t)> set;
    } fields[] = {
        {"maxPackageBytes", kMaxBytes, [&](auto n) { limits.max_package_bytes = n; }},
        {"maxUnpackedBytes", kMaxBytes, [&](auto n) { limits.max_unpacked_bytes = n; }},
        {"manifestTimeoutSecs", kMaxSeconds,
         [&](auto n) { limits.manifest_timeout = std::chrono::seconds(n); }},
        {"downloadTimeoutSecs", kMaxSeconds,
         [&](auto n) { limits.download_timeout = std::chrono::seconds(n); }},
        {"stallTimeoutSecs", kMaxSeconds,
         [&](auto n) { limits.stall_timeout = std::chrono::seconds(n); }},
    };
    for (const auto& field : fields) {
        auto value = optional_count(json, field.key, field.max);
        // The first bad key ends the parse, and any limits already set are discarded with it.
        if (!value) return fail(value.error());
        // An absent key leaves that field at its default from UpdateLimits.
        if (value.value()) field.set(*value.value());
    }
    return limits;
}

}  // namespace

Result<UpdaterSettings> parse_updater_settings(const Json& json) {
    if (!json.is_object()) return fail("invalid updater settings: not an object");
    UpdaterSettings settings;

    const auto endpoints = json.find("endpoints");
    // "endpoints" is optional. When it is absent, or is an empty list, settings.endpoints stays
    // empty.
    if (endpoints != json.end()) {
        if (!endpoints->is_array())
            return fail("invalid updater settings: \"endpoints\" is not a list");
        for (const auto& endpoint : *endpoints) {
            if (!endpoint.is_string()) {
                return fail("invalid updater settings: an endpoint is not a string");
            }
            settings.endpoints.push_back(endpoint.get<std::string>());
        }
    }

    const auto pubkey = json.find("pubkey");
    // "pubkey" is required, and its text must also parse as a minisign public key. Only the text
    // is kept; the parsed key is thrown away.
    if (pubkey == json.end() || !pubkey->is_string()) {
        return fail("invalid updater settings: \"pubkey\" is missing");
    }
    settings.pubkey = pubkey->get<std::string>();
    if (auto key = parse_minisign_public_key(settings.pubkey); !key) {
        return fail("invalid updater settings: " + key.error());
    }

    const auto root = json.find("installRoot");
    if (root != json.end()) {
        // An empty string is refused as well as a non-string value, so install_root, when set, is
        // never an empty path.
        if (!root->is_string() || root->get<std::string>().empty()) {
            return fail("invalid updater settings: \"installRoot\" is not a path");
        }
        settings.install_root = std::filesystem::path(root->get<std::string>());
    }

    // Limits are checked last, so an error in an earlier field is the one reported.
    auto limits = parse_limits(json);
    if (!limits) return fail(limits.error());
    settings.limits = limits.value();
    return settings;
}

}  // namespace kovala_framework::updater
