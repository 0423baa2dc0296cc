/*
 * Parses the update endpoint's JSON manifest. It checks the version and the optional text fields
 * at once, but for platforms it checks only that an object is present. The whole document is kept
 * in raw, and platform_package later digs one platform's url and signature out of it.
 */
#include "framework/plugins/updater/release_manifest.h"

#include "framework/plugins/updater/semver.h"

namespace kovala_framework::updater {

namespace {

// Absent and null keys both give an empty optional; any other non-string value is an error.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) {
        return fail(std::string("invalid release manifest: \"") + key + "\" is not a string");
    }
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
    // With no callback and exceptions off, malformed input yields a discarded value instead of
    // throwing.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return fail("invalid release manifest: not valid JSON");
    if (!json.is_object()) return fail("invalid release manifest: not a JSON object");

    auto version_text = optional_text(json, "version");
    if (!version_text) return fail(version_text.error());
    // A version that is present but null also ends here and is reported as missing.
    if (!version_text.value()) return fail("invalid release manifest: \"version\" is missing");
    auto version = parse_semver(*version_text.value());
    if (!version) return fail("invalid release manifest: " + version.error());

    auto notes = optional_text(json, "notes");
    if (!notes) return fail(notes.error());
    auto pub_date = optional_text(json, "pub_date");
    if (!pub_date) return fail(pub_date.error());

    const auto platforms = json.find("platforms");
    if (platforms == json.end() || !platforms->is_object()) {
        return fail("invalid release manifest: \"platforms\" is missing or not an object");
    }

    ReleaseManifest manifest;
    manifest.version = std::move(version).value();
    manifest.version_text = *version_text.value();
    manifest.notes = std::move(notes).value();
    manifest.pub_date = std::move(pub_date).value();
    manifest.raw = std::move(json);
    return manifest;
}

Result<PlatformPackage> platform_package(const ReleaseManifest& manifest, std::string_view key) {
    // at() relies on parse_release_manifest having checked that platforms is an object.
    const auto& platforms = manifest.raw.at("platforms");
    const auto entry = platforms.find(std::string(key));
    if (entry == platforms.end()) {
        return fail("the release manifest has no package for platform \"" + std::string(key) +
                    "\"");
    }
    const auto field = [&](const char* name) -> Result<std::string> {
        // An entry that is not an object yields end(), so every field reads as missing.
        const auto it = entry->is_object() ? entry->find(name) : entry->end();
        // Empty strings count as missing too.
        if (it == entry->end() || !it->is_string() || it->get<std::string>().empty()) {
            return fail("invalid release manifest: platform \"" + std::string(key) +
                        "\" has no \"" + name + "\"");
        }
        return it->get<std::string>();
    };
    auto url = field("url");
    if (!url) return fail(url.error());
    auto signature = field("signature");
    if (!signature) return fail(signature.error());
    return PlatformPackage{std::move(url).value(), std::move(signature).value()};
}

}  // namespace kovala_framework::updater
