/*
 * Runs the update steps for pages. check fetches the manifest from the configured endpoints in
 * turn and records an Offer under a growing rid. download streams the package into a new staging
 * area and keeps the verified result in the offer, and install hands that package to the installer
 * and drops the offer. Offers are shared between threads under offers_lock_: claim marks one busy
 * for a step, so steps on one id do not overlap and every cleanup pass leaves it alone, and
 * end_step or unclaim releases it. Window records let check drop offers to documents that went,
 * and released packages go to the disposal runner outside the lock.
 */
#include "framework/plugins/updater/update_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "framework/plugins/updater/os/running_executable.h"
#include "framework/plugins/updater/package_installer.h"
#include "framework/plugins/updater/semver.h"
#include "framework/plugins/updater/staging_area.h"

namespace kovala_framework::updater {

namespace {

// Settings come first, then a root derived from the running executable, then the working folder;
// if even that fails the error is dropped and the path is empty.
std::filesystem::path resolve_install_root(const UpdaterSettings& settings) {
    if (settings.install_root) return *settings.install_root;
    if (const auto executable = os::running_executable()) return default_install_root(*executable);
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

std::string seconds_text(std::chrono::seconds seconds) {
    return std::to_string(seconds.count()) + " s";
}

// The package file being written; closed (and so flushed of errors) before it is checked.
class PackageWriter {
  public:
    // O_EXCL refuses a file that already exists, and 0600 keeps it to the owner.
    explicit PackageWriter(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {}
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;
    ~PackageWriter() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }

    // Retries after EINTR and carries on after short writes; a write of zero bytes is reported as
    // lack of space.
    Result<void> write(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return fail(error_text(written < 0 ? errno : ENOSPC));
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return {};
    }
    // fd_ is cleared first so the destructor never closes the descriptor a second time; EINTR from
    // close counts as success.
    Result<void> close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return fail(error_text(errno));
        return {};
    }

  private:
    // A full disk and an exceeded quota give the same message.
    static std::string error_text(int error) {
        if (error == ENOSPC || error == EDQUOT) {
            return "there is not enough free disk space to download the update";
        }
        return std::string("cannot save the update: ") + std::strerror(error);
    }
    int fd_;
};

// An absent text becomes JSON null.
Json optional_json(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

UpdateService::UpdateService(UpdaterSettings settings, SemanticVersion current_version,
                             std::shared_ptr<Fetcher> fetcher, PackageDisposal::Runner discard_on)
    : settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      fetcher_(std::move(fetcher)),
      install_root_(resolve_install_root(settings_)),
      disposal_(std::move(discard_on)) {
    // Runs in the constructor, before any step of this service can make a staging folder.
    remove_leftover_staging(install_root_);
}

// try_emplace keeps an existing record; only a new one takes the next opening number, so a label
// reused after closing gets a fresh number.
UpdateService::LiveWindow& UpdateService::live_window(const std::string& window) {
    const auto [live, added] = live_windows_.try_emplace(window);
    if (added) live->second.opening = next_opening_++;
    return live->second;
}

// With no window, the page always counts as live. Otherwise the same opening must still be open
// and the document must not be below first_document: with first_document 5, document 4 has gone
// and document 5 lives.
bool UpdateService::document_lives(const OfferedTo& page) const {
    if (page.window.empty()) return true;
    const auto live = live_windows_.find(page.window);
    return live != live_windows_.end() && live->second.opening == page.opening &&
           page.document >= live->second.first_document;
}

// Registers the window if it has no record yet, so the opening recorded here is the one
// document_lives later compares against.
OfferedTo UpdateService::offered_to(std::string window, std::uint64_t document) {
    std::lock_guard lock(offers_lock_);
    const auto opening = live_window(window).opening;
    return {std::move(window), document, opening};
}

// Endpoints are tried in order and the first manifest that parses wins; when all fail, only the
// last error is reported.
Result<ReleaseManifest> UpdateService::fetch_manifest() {
    if (settings_.endpoints.empty()) return fail("no update endpoint is configured");
    std::string last_error;
    for (const auto& endpoint : settings_.endpoints) {
        const FetchLimits limits{
            kMaxManifestBytes, settings_.limits.manifest_timeout, settings_.limits.stall_timeout,
            "the release manifest took longer than " +
                seconds_text(settings_.limits.manifest_timeout) + " to arrive"};
        auto body = fetch_into_memory(*fetcher_, endpoint, limits);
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

Result<Json> UpdateService::check(const OfferedTo& page) {
    auto manifest = fetch_manifest();
    if (!manifest) return fail(manifest.error());
    // An equal or older version gives null, and no offer is made.
    if (compare_semver(manifest.value().version, current_version_) <= 0) return Json(nullptr);
    auto package = platform_package(manifest.value());
    if (!package) return fail(package.error());

    Json update = {{"currentVersion", to_string(current_version_)},
                   {"version", manifest.value().version_text},
                   {"date", optional_json(manifest.value().pub_date)},
                   {"body", optional_json(manifest.value().notes)},
                   {"rawJson", manifest.value().raw}};
    std::lock_guard lock(offers_lock_);
    // The rid is taken even when the offer is not kept, so ids only grow and the answer still
    // carries one.
    const auto rid = next_rid_++;
    update["rid"] = rid;
    // The asking document went while the manifest came (its window may even have closed and
    // another opened under its label): the answer will not reach it, and nothing is kept.
    if (!document_lives(page)) return update;
    offers_.emplace(rid, Offer{std::move(manifest).value(), std::move(package).value(), {}, page});
    // Counts the idle offers, then erases idle ones from the lowest rid up while more than
    // kMaxIdleOffers remain; busy offers are skipped. With 9 idle, only the oldest goes, never the
    // one just added.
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

// The returned pointer is used outside the lock; every path that erases offers checks busy first,
// except end_step and install's own erase after its step.
Result<UpdateService::Offer*> UpdateService::claim(std::uint64_t rid) {
    std::lock_guard lock(offers_lock_);
    const auto it = offers_.find(rid);
    if (it == offers_.end()) return fail("no update with id " + std::to_string(rid));
    if (it->second.busy) return fail("the update is already being downloaded or installed");
    it->second.busy = true;
    return &it->second;  // map nodes stay put, and close() leaves busy offers alone
}

// Erasing invalidates the iterator; the caller must pass a valid one, and a busy offer is always
// still in the map.
void UpdateService::end_step(std::map<std::uint64_t, Offer>::iterator offer) {
    offer->second.busy = false;
    if (offer->second.orphaned) offers_.erase(offer);
}

void UpdateService::unclaim(std::uint64_t rid) {
    std::lock_guard lock(offers_lock_);
    if (const auto it = offers_.find(rid); it != offers_.end()) end_step(it);
}

Result<VerifiedPackage> UpdateService::fetch_package(const Offer& offer,
                                                     const DownloadEventSink& events) {
    // Each download makes its own staging folder. The writer is declared after it, so its
    // descriptor is closed before the staging area is destroyed on a failed return.
    auto staging = StagingArea::create(install_root_, offer.manifest.version_text);
    if (!staging) return fail(staging.error());
    const auto file = staging.value()->path() / "package";
    PackageWriter writer(file);
    // errno here is the one left by ::open in the writer's constructor.
    if (!writer.open()) {
        return fail("cannot save the update in " + staging.value()->path().string() + ": " +
                    std::strerror(errno));
    }

    FetchSink sink;
    sink.started = [&](std::optional<std::uint64_t> length) {
        events({{"event", "Started"},
                {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
    };
    // A failed write returns the error to the fetcher; progress is reported only for bytes already
    // saved.
    sink.chunk = [&](std::span<const std::uint8_t> chunk) -> Result<void> {
        if (auto written = writer.write(chunk); !written) return written;
        events({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
        return {};
    };
    const FetchLimits limits{
        settings_.limits.max_package_bytes, settings_.limits.download_timeout,
        settings_.limits.stall_timeout,
        "the update download took longer than " + seconds_text(settings_.limits.download_timeout)};
    auto fetched = fetcher_->get(offer.package.url, limits, sink);
    // The file is closed only after a successful fetch, so late write errors still fail the step;
    // after a failed fetch the destructor closes it.
    if (fetched) fetched = writer.close();
    if (!fetched) {
        return fail("could not download the update from " + offer.package.url + ": " +
                    fetched.error());
    }
    // The signature is checked against the closed file, and the staging area passes into the
    // result.
    auto verified =
        verify_package(settings_.pubkey, offer.package.signature, std::move(staging).value(), file);
    if (!verified) return fail("the downloaded update was rejected: " + verified.error());
    return verified;
}

Result<void> UpdateService::download(std::uint64_t rid, const DownloadEventSink& events) {
    auto claimed = claim(rid);
    if (!claimed) return fail(claimed.error());
    Offer& offer = *claimed.value();
    auto verified = fetch_package(offer, events);
    if (!verified) {
        // Keeps the offer for another try, unless its document went meanwhile.
        unclaim(rid);
        return fail(verified.error());
    }
    {
        std::lock_guard lock(offers_lock_);
        // The offer is still in the map because it is busy; the verified package replaces any
        // earlier one.
        offer.verified = std::move(verified).value();
        end_step(offers_.find(rid));
    }
    // Sent only on success, after the lock is released.
    events({{"event", "Finished"}});
    return {};
}

Result<void> UpdateService::install(std::uint64_t rid) {
    auto claimed = claim(rid);
    if (!claimed) return fail(claimed.error());
    Offer& offer = *claimed.value();
    std::optional<VerifiedPackage> package;
    {
        std::lock_guard lock(offers_lock_);
        package.swap(offer.verified);
    }
    if (!package) {
        unclaim(rid);
        return fail("Update.install called before Update.download");
    }
    // One installation at a time, in this process and any other, is the installer's own rule.
    // The package is used up either way, so no staging folder outlives the step.
    const auto installed =
        install_package(std::move(*package), install_root_, offer.manifest.version_text,
                        settings_.limits.max_unpacked_bytes);
    if (!installed) {
        unclaim(rid);
        return fail("could not install the update: " + installed.error());
    }
    std::lock_guard lock(offers_lock_);
    // Erased by key: the offer was busy, so it is still there even if orphaned.
    offers_.erase(rid);  // installed; its package is no longer needed
    return {};
}

Result<void> UpdateService::download_and_install(std::uint64_t rid,
                                                 const DownloadEventSink& events) {
    // If the document went during the download, end_step has already erased the offer and install
    // fails with "no update with id".
    if (auto downloaded = download(rid, events); !downloaded) return downloaded;
    return install(rid);
}

void UpdateService::documents_ended(const std::string& window, std::uint64_t next_document,
                                    bool closed) {
    // Packages are collected under the lock and discarded after it is released, so deleting them
    // never holds the lock.
    std::vector<VerifiedPackage> packages;
    {
        std::lock_guard lock(offers_lock_);
        if (closed) {
            // Dropping the record makes document_lives fail for any check still under way from
            // this opening.
            live_windows_.erase(window);  // a window opened later under this label is another
        } else {
            auto& live = live_window(window);
            // max keeps first_document from moving back when an older number arrives.
            live.first_document = std::max(live.first_document, next_document);
        }
        for (auto it = offers_.begin(); it != offers_.end();) {
            Offer& offer = it->second;
            // Offers to other windows are kept, and so are those to documents at or above
            // next_document while the window stays open: with next_document 3, offers to documents
            // 1 and 2 go and those to document 3 stay.
            if (offer.page.window != window || (!closed && offer.page.document >= next_document)) {
                ++it;
            } else if (offer.busy) {
                // end_step erases it once its step ends.
                offer.orphaned = true;
                ++it;
            } else {
                if (offer.verified) packages.push_back(std::move(*offer.verified));
                it = offers_.erase(it);
            }
        }
    }
    disposal_.discard(std::move(packages));
}

bool UpdateService::close(std::uint64_t rid) {
    std::vector<VerifiedPackage> packages;
    {
        std::lock_guard lock(offers_lock_);
        const auto it = offers_.find(rid);
        // A busy offer is also left alone and gives false.
        if (it == offers_.end() || it->second.busy) return false;
        if (it->second.verified) packages.push_back(std::move(*it->second.verified));
        offers_.erase(it);
    }
    disposal_.discard(std::move(packages));
    return true;
}

}  // namespace kovala_framework::updater
