#pragma once
// The copy of the program that takes over from this one on a relaunch.
//
// The successor is started while this copy still runs, so that a failure to start it is known
// while there is still a page to tell. It then waits, before it does anything else, until this
// copy has ended: until then the single-instance socket, the windows and the input devices are
// still this copy's.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/core/result.h"

namespace kovala_framework::os {

// Starts `program` with `arguments` (argv[1] on) in a session of its own, with this process's
// environment and working directory. Fails with the reason when the file cannot be run.
Result<void> start_successor(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments);

// In a copy that start_successor started: returns once the copy that started it has ended, or
// after `limit` (saying so on stderr). Elsewhere it returns at once. Call it before any thread
// starts: it takes its mark out of the environment.
void wait_until_predecessor_ends(std::chrono::seconds limit);

}  // namespace kovala_framework::os
