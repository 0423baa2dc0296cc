#include "framework/qt/single_instance.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "framework/core/detached_thread.h"
#include "framework/plugins/single_instance/instance_listener.h"
#include "framework/plugins/single_instance/instance_socket.h"
#include "framework/qt/builder.h"

namespace kovala_framework {

namespace {

void report_refusal(const std::string& why) {
    std::fprintf(stderr, "[kovala] no hand-over to a running copy: %s\n", why.c_str());
    std::fflush(stderr);
}

std::string hand_over_message() {
    Json message;
    message["args"] = process_arguments();
    std::error_code ignored;
    message["cwd"] = std::filesystem::current_path(ignored).string();
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

bool hand_over_to_running_copy(const std::string& bundle_identifier) {
    // Refusals are reported once, by the plugin, when it looks again.
    auto path = instance_socket_path(bundle_identifier);
    if (!path) return false;
    auto handed = hand_over(path.value(), hand_over_message());
    if (!handed) return false;
    if (handed.value() == HandOver::Delivered) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return true;
}

struct SingleInstancePlugin::Listener {
    std::unique_ptr<InstanceListener> socket;
};

SingleInstancePlugin::SingleInstancePlugin(SecondInstanceHandler handler)
    : handler_(std::move(handler)) {}

SingleInstancePlugin::~SingleInstancePlugin() {
    if (!listener_) return;
    listener_->socket->stop();
    // Removed now, not when the listener's task ends, so that a copy started right after this
    // one (a restart) becomes the listening one.
    listener_->socket->unlink_socket();
}

Result<void> SingleInstancePlugin::initialize(const ShellHandle& shell) {
    // A socket place or a socket that another user could control is never used: this copy then
    // runs on its own, neither handing over nor listening.
    auto path = instance_socket_path(shell->context().settings.bundle_identifier);
    if (!path) {
        report_refusal(path.error());
        return {};
    }

    // A running copy takes the hand-over and this copy ends here.
    auto handed = hand_over(path.value(), hand_over_message());
    if (!handed) {
        report_refusal(handed.error());
        return {};
    }
    if (handed.value() == HandOver::Delivered) {
        std::fflush(nullptr);
        std::_Exit(0);
    }

    // Nobody listens: a stale socket from a crashed copy is replaced, then this copy listens.
    auto socket = InstanceListener::listen(path.value());
    if (!socket) return {};
    auto listener = std::make_shared<Listener>();
    listener->socket = std::move(socket.value());
    listener_ = listener;
    // The serve loop lasts as long as the app, so it has a thread of its own: on the shared
    // runtime it would hold a worker that screen tasks need. It holds the listener, and ends
    // once the plugin stops it.
    const bool serving = start_detached_thread([listener, shell, handler = handler_] {
        listener->socket->serve([&](std::string message) {
            std::vector<std::string> args;
            std::string cwd;
            try {
                const Json parsed = Json::parse(message);
                for (const auto& arg : parsed.at("args")) args.push_back(arg.get<std::string>());
                cwd = parsed.at("cwd").get<std::string>();
            } catch (const Json::exception&) {
                return;
            }
            handler(shell, std::move(args), std::move(cwd));
        });
    });
    if (!serving) {  // no second start can hand over to this copy, and none waits on it
        listener->socket->stop();
        listener->socket->unlink_socket();
        listener_.reset();
    }
    return {};
}

}  // namespace kovala_framework
