#pragma once
// Runs a command handler so that nothing it throws leaves it: a page's arguments, however odd,
// may end its own call but never the application.
#include <functional>
#include <string>

#include "framework/core/command.h"

namespace kovala_framework {

// Runs `handler` on the call. An exception that escapes it rejects the call with
// "<key> failed: <why>" (unless the handler had answered already) and is logged on stderr.
void guarded_call(CommandCall& call, const std::string& key,
                  const std::function<void(CommandCall&)>& handler);

}  // namespace kovala_framework
