#pragma once
#include "framework/core/plugin.h"

namespace kovala_framework {

// The page's paths: the XDG base folders and the application's own folders, plus text helpers
// (join, normalise, folder, name, extension, absolute) that never touch the disk.
class PathPlugin : public Plugin {
  public:
    std::string name() const override { return "path"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;
};

}  // namespace kovala_framework
