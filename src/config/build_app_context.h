#pragma once
// Builds the static application context from the configuration compiled into the program.
#include <stdexcept>

#include "config/embedded_assets.h"
#include "framework/core/app_context.h"

namespace kovala_desktop_lib {

// A configured value did not parse. The failure report is already on standard error when this
// is thrown; the caller only has to end the process.
class ContextBuildFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs once, on the start-up thread. Throws ContextBuildFailure.
kovala_framework::AppContext build_app_context(const kovala_framework::EmbeddedPageTable& pages);

}  // namespace kovala_desktop_lib
