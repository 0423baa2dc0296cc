#pragma once
// The shared asynchronous runtime: a multi-threaded task pool, created on first use. Tasks may
// block on waits with time limits, so the pool grows a worker whenever none is idle.
#include <functional>
#include <memory>

namespace kovala_framework {

class Runtime {
  public:
    static Runtime& shared();

    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void()> task);

  private:
    struct Pool;
    std::shared_ptr<Pool> pool_;
};

}  // namespace kovala_framework
