#pragma once
// What a relaunch starts: the program's file as it stands now at this copy's path (for a copy
// running from an install root, the same file under <root>/current, so that after an install
// the new version runs), with this copy's arguments.
#include "framework/core/result.h"

namespace kovala_framework {

// Starts the copy that takes this one's place; it waits for this one to end before it does
// anything. On failure nothing was started, and the error says why.
Result<void> start_relaunched_copy();

// In a copy that a relaunch started: returns once the copy that started it has ended, or has
// not after a generous limit. Call it first thing, before any thread starts.
void wait_for_relaunching_copy();

}  // namespace kovala_framework
