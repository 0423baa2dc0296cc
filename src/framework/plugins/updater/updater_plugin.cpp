#include "framework/plugins/updater/updater_plugin.h"

#include "framework/core/invalid_args.h"

namespace kovala_framework::updater {

namespace {

Result<std::uint64_t> update_id(const CommandCall& call) {
    const auto invalid = [&](const std::string& why) {
        return invalid_args("rid", call.command, why);
    };
    const Json* args = std::get_if<Json>(&call.payload);
    if (!args || !args->is_object()) return invalid("the arguments are not an object");
    const auto rid = args->find("rid");
    if (rid == args->end()) return invalid("missing required key rid");
    if (rid->is_number_unsigned()) return rid->get<std::uint64_t>();
    if (rid->is_number_integer() && rid->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(rid->get<std::int64_t>());
    }
    return invalid("expected an unsigned integer");
}

}  // namespace

std::string download_event_name(std::uint64_t rid) {
    return "updater-download-" + std::to_string(rid);
}

UpdaterPlugin::UpdaterPlugin(UpdaterPluginOptions options) : options_(std::move(options)) {
    if (!options_.fetcher) options_.fetcher = std::make_shared<QtFetcher>(options_.transport);
}

UpdaterPlugin::~UpdaterPlugin() {
    // A transfer under way may keep the service past this point; the packages waiting for
    // deletion go now all the same, and the pool below is not asked again.
    if (service_) service_->finish_disposals();
}

Result<void> UpdaterPlugin::initialize(const ShellHandle& shell) {
    const auto& context = shell->context();
    const auto entry = context.settings.plugin_settings.find("updater");
    if (entry == context.settings.plugin_settings.end()) {
        return fail("invalid updater settings: the \"updater\" entry is missing");
    }
    auto settings = parse_updater_settings(entry->second);
    if (!settings) return fail(settings.error());
    // Deleting a package (up to maxPackageBytes) is work for the pool, not for the UI thread
    // that lets it go when a document ends.
    service_ = std::make_shared<UpdateService>(
        std::move(settings).value(), context.package.version, options_.fetcher,
        [this](std::function<void()> task) { transfers_.spawn(std::move(task)); });
    return {};
}

bool UpdaterPlugin::close_resource(std::uint64_t rid) {
    return service_ && service_->close(rid);
}

void UpdaterPlugin::release_page_resources(std::string_view window,
                                           std::optional<std::uint64_t> kept) {
    // Documents are numbered in the order they came: every one before the kept one is gone.
    if (service_) service_->documents_ended(std::string(window), kept.value_or(0), !kept);
}

bool UpdaterPlugin::handle(CommandCall& call, const ShellHandle& shell) {
    const std::string& command = call.command;
    if (command != "check" && command != "download" && command != "install" &&
        command != "download_and_install") {
        return false;
    }
    if (!service_) {
        call.responder.reject("the updater is not initialised");
        return true;
    }
    std::uint64_t rid = 0;
    if (command != "check") {
        auto parsed = update_id(call);
        if (!parsed) {
            call.responder.reject(parsed.error());
            return true;
        }
        rid = parsed.value();
    }

    // Taken now: the asking document may go before the check ends.
    auto asker =
        command == "check" ? service_->offered_to(call.window_label, call.document) : OfferedTo{};
    // std::function needs a copyable task, and the responder moves only.
    auto responder = std::make_shared<Responder>(std::move(call.responder));
    transfers_.spawn([service = service_, shell, responder, command, rid,
                      window = call.window_label, asker = std::move(asker)] {
        const auto events = [&](const Json& event) {
            shell->emit_event(download_event_name(rid), event, window);
        };
        if (command == "check") {
            auto update = service->check(asker);
            update ? responder->resolve(std::move(update).value())
                   : responder->reject(update.error());
            return;
        }
        Result<void> done = command == "download"  ? service->download(rid, events)
                            : command == "install" ? service->install(rid)
                                                   : service->download_and_install(rid, events);
        if (command != "install") events({{"event", kDownloadEndedEvent}});
        done ? responder->resolve() : responder->reject(done.error());
    });
    return true;
}

}  // namespace kovala_framework::updater
