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
#include <string>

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

// The page document an update is offered to: its window and that window's document number.
struct OfferedTo {
    std::string window;
    std::uint64_t document = 0;
};

class UpdateService {
  public:
    // Clears staging folders that earlier runs left in the install root.
    UpdateService(UpdaterSettings settings, SemanticVersion current_version,
                  std::shared_ptr<Fetcher> fetcher);

    // Null when no newer version is offered, else the update object:
    // {"rid", "currentVersion", "version", "date", "body", "rawJson"}.
    Result<Json> check(const OfferedTo& page = {});
    // Streams the package into a staging folder and keeps it once its signature checks out, for
    // as long as the offer lives.
    Result<void> download(std::uint64_t rid, const DownloadEventSink& events);
    // Installs the package that `download` verified. The package and its staging folder go
    // when the step ends, installed or refused; another try downloads it again.
    Result<void> install(std::uint64_t rid);
    Result<void> download_and_install(std::uint64_t rid, const DownloadEventSink& events);
    // Forgets an offered update and its downloaded package; false when the id is unknown.
    bool close(std::uint64_t rid);
    // Forgets the offers made to the window's documents below `next_document` (or to any of its
    // documents when it closed), with their packages; an offer in the middle of a step goes
    // when the step ends.
    void documents_ended(const std::string& window, std::uint64_t next_document, bool closed);

    std::filesystem::path install_root() const { return install_root_; }

  private:
    struct Offer {
        ReleaseManifest manifest;
        PlatformPackage package;
        std::optional<VerifiedPackage> verified;
        OfferedTo page;
        bool busy = false;
        bool orphaned = false;  // its document went during a step
    };
    Result<ReleaseManifest> fetch_manifest();
    Result<VerifiedPackage> fetch_package(const Offer& offer, const DownloadEventSink& events);
    // Marks the offer busy for the duration of one step; fails when unknown or already busy.
    Result<Offer*> claim(std::uint64_t rid);
    // Ends a step: the offer goes when its document went meanwhile. Called with the lock held.
    void end_step(std::map<std::uint64_t, Offer>::iterator offer);
    void unclaim(std::uint64_t rid);

    const UpdaterSettings settings_;
    const SemanticVersion current_version_;
    const std::shared_ptr<Fetcher> fetcher_;
    const std::filesystem::path install_root_;

    std::mutex offers_lock_;
    std::map<std::uint64_t, Offer> offers_;
    std::map<std::string, std::uint64_t> first_live_document_;  // per window
    std::uint64_t next_rid_ = 1;
};

}  // namespace kovala_framework::updater
