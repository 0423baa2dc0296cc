#pragma once
// The shared asynchronous runtime: a multi-threaded task pool, created on first use. Tasks may
// block on waits with time limits, so the pool grows a worker whenever none is idle, up to a
// fixed number of workers; beyond that, tasks wait in a queue and start in the order they came.
#include <cstddef>
#include <functional>
#include <memory>

namespace kovala_framework {

class Runtime {
  public:
    // Enough for a few screen tasks blocked on the network at once. Work without a bound of its
    // own (a serve loop, an update transfer) never runs on the shared runtime, so a stop never
    // waits behind it.
    static constexpr std::size_t kDefaultMaxWorkers = 8;

    static Runtime& shared();

    explicit Runtime(std::size_t max_workers = kDefaultMaxWorkers);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Tasks start in the order they were spawned (first in, first out), so a task never starts
    // before one that was spawned earlier.
    void spawn(std::function<void()> task);

  private:
    struct Pool;
    std::shared_ptr<Pool> pool_;
};

}  // namespace kovala_framework
