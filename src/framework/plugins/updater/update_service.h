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
#include "framework/plugins/updater/package_disposal.h"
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

// The page document an update is offered to: its window, which opening of a window under that
// label it is (labels come back once a window closes, and document numbers start again), and
// that window's document number. UpdateService::offered_to() makes one; with no window, the
// offer is tied to no document.
struct OfferedTo {
    std::string window;
    std::uint64_t document = 0;
    std::uint64_t opening = 0;
};

class UpdateService {
  public:
    // Clears staging folders that earlier runs left in the install root. Packages let go of by
    // documents_ended() and close(), which the UI thread calls, are deleted through
    // `discard_on` (by the caller when it is empty).
    UpdateService(UpdaterSettings settings, SemanticVersion current_version,
                  std::shared_ptr<Fetcher> fetcher, PackageDisposal::Runner discard_on = {});

    // The page a call comes from, taken when the call arrives: an offer the call makes later is
    // kept only if that document still lives then.
    OfferedTo offered_to(std::string window, std::uint64_t document);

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
    // Deletes the packages that still wait for deletion now; later ones are deleted by whoever
    // lets them go. For the end of the program.
    void finish_disposals() { disposal_.finish(); }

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
    // An open window, and the first of its documents that has not gone.
    struct LiveWindow {
        std::uint64_t opening = 0;
        std::uint64_t first_document = 0;
    };
    // The open window under `window`, made (as a new opening) if it has no record; whether the
    // page's document is still there. Called with the lock held.
    LiveWindow& live_window(const std::string& window);
    bool document_lives(const OfferedTo& page) const;

    const UpdaterSettings settings_;
    const SemanticVersion current_version_;
    const std::shared_ptr<Fetcher> fetcher_;
    const std::filesystem::path install_root_;

    PackageDisposal disposal_;
    std::mutex offers_lock_;
    std::map<std::uint64_t, Offer> offers_;
    std::map<std::string, LiveWindow> live_windows_;  // open windows, by label
    std::uint64_t next_rid_ = 1;
    std::uint64_t next_opening_ = 1;
};

}  // namespace kovala_framework::updater
