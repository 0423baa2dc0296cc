#include "framework/plugins/updater/update_service.h"

#include <system_error>

#include "framework/plugins/updater/package_installer.h"
#include "framework/plugins/updater/semver.h"

namespace kovala_framework::updater {

namespace {

std::filesystem::path resolve_install_root(const UpdaterSettings& settings) {
    if (settings.install_root) return *settings.install_root;
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : default_install_root(executable);
}

Json optional_json(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

UpdateService::UpdateService(UpdaterSettings settings, SemanticVersion current_version,
                             std::shared_ptr<Fetcher> fetcher)
    : settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      fetcher_(std::move(fetcher)),
      install_root_(resolve_install_root(settings_)) {}

Result<ReleaseManifest> UpdateService::fetch_manifest() {
    if (settings_.endpoints.empty()) return fail("no update endpoint is configured");
    std::string last_error;
    for (const auto& endpoint : settings_.endpoints) {
        auto body = fetcher_->get(endpoint, kMaxManifestBytes, nullptr);
        if (!body) {
            last_error =
                "could not fetch the release manifest from " + endpoint + ": " + body.error();
            continue;
        }
        const auto& bytes = body.value();
        auto manifest = parse_release_manifest(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (manifest) return manifest;
        last_error = manifest.error() + " (from " + endpoint + ")";
    }
    return fail(last_error);
}

Result<Json> UpdateService::check() {
    auto manifest = fetch_manifest();
    if (!manifest) return fail(manifest.error());
    if (compare_semver(manifest.value().version, current_version_) <= 0) return Json(nullptr);
    auto package = platform_package(manifest.value());
    if (!package) return fail(package.error());

    Json update = {{"currentVersion", to_string(current_version_)},
                   {"version", manifest.value().version_text},
                   {"date", optional_json(manifest.value().pub_date)},
                   {"body", optional_json(manifest.value().notes)},
                   {"rawJson", manifest.value().raw}};
    std::lock_guard lock(offers_lock_);
    const auto rid = next_rid_++;
    offers_.emplace(rid, Offer{std::move(manifest).value(), std::move(package).value(), {}, false});
    update["rid"] = rid;
    std::size_t idle = 0;
    for (const auto& [id, offer] : offers_) idle += offer.busy ? 0 : 1;
    for (auto it = offers_.begin(); idle > kMaxIdleOffers && it != offers_.end();) {
        if (it->second.busy) {
            ++it;
        } else {
            it = offers_.erase(it);  // ids grow, so the map's first entries are the oldest
            --idle;
        }
    }
    return update;
}

Result<UpdateService::Offer*> UpdateService::claim(std::uint64_t rid) {
    std::lock_guard lock(offers_lock_);
    const auto it = offers_.find(rid);
    if (it == offers_.end()) return fail("no update with id " + std::to_string(rid));
    if (it->second.busy) return fail("the update is already being downloaded or installed");
    it->second.busy = true;
    return &it->second;  // map nodes stay put, and close() leaves busy offers alone
}

void UpdateService::unclaim(std::uint64_t rid) {
    std::lock_guard lock(offers_lock_);
    if (const auto it = offers_.find(rid); it != offers_.end()) it->second.busy = false;
}

Result<void> UpdateService::download(std::uint64_t rid, const DownloadEventSink& events) {
    auto claimed = claim(rid);
    if (!claimed) return fail(claimed.error());
    Offer& offer = *claimed.value();

    FetchProgress progress;
    progress.started = [&](std::optional<std::uint64_t> length) {
        events({{"event", "Started"},
                {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
    };
    progress.chunk = [&](std::uint64_t length) {
        events({{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
    };
    auto body = fetcher_->get(offer.package.url, kMaxPackageBytes, &progress);
    if (!body) {
        unclaim(rid);
        return fail("could not download the update from " + offer.package.url + ": " +
                    body.error());
    }
    auto verified =
        verify_package(settings_.pubkey, offer.package.signature, std::move(body).value());
    if (!verified) {
        unclaim(rid);
        return fail("the downloaded update was rejected: " + verified.error());
    }
    {
        std::lock_guard lock(offers_lock_);
        offer.verified = std::move(verified).value();
        offer.busy = false;
    }
    events({{"event", "Finished"}});
    return {};
}

Result<void> UpdateService::install(std::uint64_t rid) {
    auto claimed = claim(rid);
    if (!claimed) return fail(claimed.error());
    const Offer& offer = *claimed.value();
    if (!offer.verified) {
        unclaim(rid);
        return fail("Update.install called before Update.download");
    }
    Result<std::filesystem::path> installed = fail("");
    {
        std::lock_guard lock(install_lock_);
        installed = install_package(*offer.verified, install_root_, offer.manifest.version_text);
    }
    if (!installed) {
        unclaim(rid);
        return fail("could not install the update: " + installed.error());
    }
    std::lock_guard lock(offers_lock_);
    offers_.erase(rid);  // installed; its bytes are no longer needed
    return {};
}

Result<void> UpdateService::download_and_install(std::uint64_t rid,
                                                 const DownloadEventSink& events) {
    if (auto downloaded = download(rid, events); !downloaded) return downloaded;
    return install(rid);
}

bool UpdateService::close(std::uint64_t rid) {
    std::lock_guard lock(offers_lock_);
    const auto it = offers_.find(rid);
    if (it == offers_.end() || it->second.busy) return false;
    offers_.erase(it);
    return true;
}

}  // namespace kovala_framework::updater
