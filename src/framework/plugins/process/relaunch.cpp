#include "framework/plugins/process/relaunch.h"

#include "framework/plugins/process/os/successor.h"
#include "framework/plugins/process/process_arguments.h"
#include "framework/plugins/updater/install_layout.h"
#include "framework/plugins/updater/os/running_executable.h"

namespace kovala_framework {

namespace {

// Ending a copy takes a few seconds at most (a share leaves its room within its close limit);
// a copy that has not ended by then is stuck, and the new one goes on without it.
constexpr std::chrono::seconds kPredecessorLimit{60};

}  // namespace

Result<void> start_relaunched_copy() {
    const auto running = updater::os::running_executable();
    if (!running) return fail("cannot tell where this program's file is");
    auto arguments = process_arguments();
    arguments.erase(arguments.begin());
    return os::start_successor(updater::relaunch_executable(*running), arguments);
}

void wait_for_relaunching_copy() {
    os::wait_until_predecessor_ends(kPredecessorLimit);
}

}  // namespace kovala_framework
