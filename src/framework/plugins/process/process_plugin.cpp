#include "framework/plugins/process/process_plugin.h"

#include <cstdint>
#include <limits>

#include "framework/core/invalid_args.h"

namespace kovala_framework {

namespace {

Result<int> exit_code(const InvokePayload& payload) {
    const auto invalid = [](const std::string& why) { return invalid_args("code", "exit", why); };
    const Json* args = std::get_if<Json>(&payload);
    if (!args || args->is_null()) return 0;
    if (!args->is_object()) return invalid("the arguments are not an object");
    const auto code = args->find("code");
    if (code == args->end() || code->is_null()) return 0;
    if (code->is_number_unsigned()) {
        if (code->get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()) {
            return invalid("out of range");
        }
        return static_cast<int>(code->get<std::uint64_t>());
    }
    if (code->is_number_integer()) {
        const auto value = code->get<std::int64_t>();
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            return invalid("out of range");
        }
        return static_cast<int>(value);
    }
    return invalid("expected an integer");
}

}  // namespace

bool ProcessPlugin::handle(CommandCall& call, const ShellHandle& shell) {
    if (call.command == "exit") {
        auto code = exit_code(call.payload);
        if (!code) {
            call.responder.reject(code.error());
            return true;
        }
        call.responder.resolve();
        shell->exit(code.value());
        return true;
    }
    if (call.command == "restart") {
        // The new copy is started before this one ends: one that cannot start is told to the
        // page while this copy still runs, and nothing ends. A second restart on the way out
        // starts no second copy.
        if (!successor_started_) {
            auto started = start_successor_();
            if (!started) {
                call.responder.reject("cannot relaunch: " + started.error());
                return true;
            }
            successor_started_ = true;
        }
        call.responder.resolve();
        shell->exit(0);
        return true;
    }
    return false;
}

}  // namespace kovala_framework
