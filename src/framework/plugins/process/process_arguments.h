#pragma once
// This process's command-line arguments, as the kernel holds them, so that code far from main
// needs no argc/argv.
#include <string>
#include <vector>

namespace kovala_framework {

std::vector<std::string> process_arguments();

}  // namespace kovala_framework
