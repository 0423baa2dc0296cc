#pragma once
// Downloaded packages nobody wants any more, deleted away from the thread that let them go: a
// package may be hundreds of MiB, and a page's document ending (on the UI thread) lets its
// package go. What still waits when the disposal finishes is deleted then, so that nothing is
// left behind at exit.
#include <functional>
#include <memory>
#include <vector>

#include "framework/plugins/updater/verified_package.h"

namespace kovala_framework::updater {

class PackageDisposal {
  public:
    // Runs a task on another thread, never on the calling one. Without one, whoever lets a
    // package go deletes it.
    using Runner = std::function<void(std::function<void()>)>;

    explicit PackageDisposal(Runner runner = {});
    ~PackageDisposal() { finish(); }
    PackageDisposal(const PackageDisposal&) = delete;
    PackageDisposal& operator=(const PackageDisposal&) = delete;

    void discard(std::vector<VerifiedPackage> packages);
    // Deletes what still waits on the calling thread, and waits for a deletion under way. The
    // runner is not called again: later packages are deleted by whoever lets them go.
    void finish();

  private:
    struct Queue;
    Runner runner_;
    std::shared_ptr<Queue> queue_;
};

}  // namespace kovala_framework::updater
