/*
 * Runs a command handler so that no exception escapes it; each one is logged and, if the call is
 * still unanswered, turned into a rejection naming the command key.
 */
#include "framework/core/guarded_call.h"

#include <cstdio>
#include <exception>

#include "framework/core/shortened_text.h"

namespace kovala_framework {

namespace {

void reject_escaped(CommandCall& call, const std::string& key, const std::string& why) {
    const std::string text = shortened(key) + " failed: " + why;
    // The log line is shortened again, while the page receives the full text.
    std::fprintf(stderr, "[kovala] %s\n", shortened(text).c_str());
    std::fflush(stderr);
    // A handler that answered before throwing keeps its answer; only the log line remains.
    if (!call.responder.answered()) call.responder.reject(text);
}

}  // namespace

void guarded_call(CommandCall& call, const std::string& key,
                  const std::function<void(CommandCall&)>& handler) {
    try {
        handler(call);
    } catch (const Json::exception& error) {
        reject_escaped(call, key, std::string("its arguments do not fit: ") + error.what());
    } catch (const std::exception& error) {
        reject_escaped(call, key, error.what());
    } catch (...) {
        reject_escaped(call, key, "an unknown error");
    }
}

}  // namespace kovala_framework
