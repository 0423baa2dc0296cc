#pragma once
// Checking for, downloading and installing an update. Every offered update gets a numeric id
// that the page passes back for the later steps. Calls may come from several threads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/core/app_context.h"
#include "framework/core/json.h"
#include "framework/core/result.h"
#include "framework/plugins/updater/fetcher.h"
#include "framework/plugins/updater/release_manifest.h"
#include "framework/plugins/updater/updater_settings.h"
#include "framework/plugins/updater/verified_package.h"

namespace kovala_framework::updater {

inline constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;
// Offers a page checked for but never closed are dropped, oldest first, beyond this many, so
// repeated checks cannot pile up downloaded packages.
inline constexpr std::size_t kMaxIdleOffers = 8;

// Download progress as the page sees it: {"event": "Started", "data": {"contentLength": n|null}},
// {"event": "Progress", "data": {"chunkLength": n}}, then {"event": "Finished"}.
using DownloadEventSink = std::function<void(const Json& event)>;

class UpdateService {
  public:
    // Clears staging folders that earlier runs left in the install root.
    UpdateService(UpdaterSettings settings, SemanticVersion current_version,
                  std::shared_ptr<Fetcher> fetcher);

    // Null when no newer version is offered, else the update object:
    // {"rid", "currentVersion", "version", "date", "body", "rawJson"}.
    Result<Json> check();
    // Streams the package into a staging folder and keeps it once its signature checks out.
    Result<void> download(std::uint64_t rid, const DownloadEventSink& events);
    // Installs the package that `download` verified.
    Result<void> install(std::uint64_t rid);
    Result<void> download_and_install(std::uint64_t rid, const DownloadEventSink& events);
    // Forgets an offered update and its downloaded package; false when the id is unknown.
    bool close(std::uint64_t rid);

    std::filesystem::path install_root() const { return install_root_; }

  private:
    struct Offer {
        ReleaseManifest manifest;
        PlatformPackage package;
        std::optional<VerifiedPackage> verified;
        bool busy = false;
    };
    Result<ReleaseManifest> fetch_manifest();
    Result<VerifiedPackage> fetch_package(const Offer& offer, const DownloadEventSink& events);
    // Marks the offer busy for the duration of one step; fails when unknown or already busy.
    Result<Offer*> claim(std::uint64_t rid);
    void unclaim(std::uint64_t rid);

    const UpdaterSettings settings_;
    const SemanticVersion current_version_;
    const std::shared_ptr<Fetcher> fetcher_;
    const std::filesystem::path install_root_;

    std::mutex offers_lock_;
    std::map<std::uint64_t, Offer> offers_;
    std::uint64_t next_rid_ = 1;
};

}  // namespace kovala_framework::updater
