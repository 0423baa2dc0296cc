#include "framework/plugins/updater/updater_settings.h"

#include "framework/plugins/updater/minisign.h"

namespace kovala_framework::updater {

Result<UpdaterSettings> parse_updater_settings(const Json& json) {
    if (!json.is_object()) return fail("invalid updater settings: not an object");
    UpdaterSettings settings;

    const auto endpoints = json.find("endpoints");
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
    if (pubkey == json.end() || !pubkey->is_string()) {
        return fail("invalid updater settings: \"pubkey\" is missing");
    }
    settings.pubkey = pubkey->get<std::string>();
    if (auto key = parse_minisign_public_key(settings.pubkey); !key) {
        return fail("invalid updater settings: " + key.error());
    }

    const auto root = json.find("installRoot");
    if (root != json.end()) {
        if (!root->is_string() || root->get<std::string>().empty()) {
            return fail("invalid updater settings: \"installRoot\" is not a path");
        }
        settings.install_root = std::filesystem::path(root->get<std::string>());
    }
    return settings;
}

}  // namespace kovala_framework::updater
