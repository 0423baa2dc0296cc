#pragma once
// The "updater" plugin: "check", "download", "install" and "download_and_install". Reads its
// settings from the application's plugin settings under "updater"; all network and disk work
// runs on the plugin's own task pool and answers through the call's responder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "framework/core/plugin.h"
#include "framework/core/resource_owner.h"
#include "framework/core/runtime.h"
#include "framework/plugins/updater/fetcher.h"
#include "framework/plugins/updater/qt_fetcher.h"
#include "framework/plugins/updater/update_service.h"

namespace kovala_framework::updater {

struct UpdaterPluginOptions {
    TransportPolicy transport;
    std::shared_ptr<Fetcher> fetcher;  // Qt Network under `transport` when unset
};

// Download progress for the update with this id goes to the calling window under this name.
std::string download_event_name(std::uint64_t rid);

// The last event of every download call, sent just before its answer: the page script holds
// the answer back until it has seen this, so no progress event arrives after the answer.
inline constexpr const char* kDownloadEndedEvent = "DownloadEnded";

class UpdaterPlugin final : public Plugin, public ResourceOwner {
  public:
    explicit UpdaterPlugin(UpdaterPluginOptions options = {});
    ~UpdaterPlugin() override;

    std::string name() const override { return "updater"; }
    Result<void> initialize(const ShellHandle& shell) override;
    bool handle(CommandCall& call, const ShellHandle& shell) override;

    // Releases an offered update when the page closes it; false when the id is unknown.
    bool close_resource(std::uint64_t rid) override;
    // Offers (and their downloaded packages) go with the document they were made for.
    void release_page_resources(std::string_view window,
                                std::optional<std::uint64_t> kept) override;

  private:
    UpdaterPluginOptions options_;
    std::shared_ptr<UpdateService> service_;
    // Transfers may last half an hour or more, so they run on a pool of their own rather than
    // the shared runtime that screen tasks use.
    Runtime transfers_;
};

}  // namespace kovala_framework::updater
