#pragma once
// Shells for tests that need one but do not look at it: NullShell refuses every posted task,
// QueueShell keeps them for the test to run (or not).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/shell.h"

namespace kovala_test {

class NullShell : public kovala_framework::Shell {
  public:
    bool post_to_main_thread(std::function<void()>) override { return false; }
    std::shared_ptr<kovala_framework::Window> get_window(std::string_view) override {
        return nullptr;
    }
    void exit(int) override {}
    void restart() override {}
    const kovala_framework::AppContext& context() const override { return context_; }
    void emit_event(const std::string&, const kovala_framework::Json&,
                    const std::optional<std::string>&) override {}

  private:
    kovala_framework::AppContext context_;
};

class QueueShell final : public NullShell {
  public:
    std::vector<std::function<void()>> tasks;
    bool post_to_main_thread(std::function<void()> task) override {
        tasks.push_back(std::move(task));
        return true;
    }
};

}  // namespace kovala_test
