#pragma once
// A private X server on a free display number, stopped with the object.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "unit/input/child_process.h"

namespace kovala_test {

class XvfbServer {
  public:
    explicit XvfbServer(int width = 1920, int height = 1080) {
        Pipe numbers;
        // -noreset keeps pointer and keyboard state when the last client leaves.
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "Xvfb", "-displayfd", std::to_string(numbers.write_end()), "-noreset", "-nolisten",
            "tcp", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"});
        numbers.close_write();
        display_ = ":" + read_line(numbers.read_end(), std::chrono::seconds(20));
    }

    const std::string& display() const { return display_; }
    void stop() { process_->stop(); }

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

// Points $DISPLAY somewhere for the life of the object, then restores it.
class DisplayVariable {
  public:
    explicit DisplayVariable(const char* value) {
        if (const char* old = std::getenv("DISPLAY")) saved_ = old;
        set(value);
    }
    ~DisplayVariable() { set(saved_ ? saved_->c_str() : nullptr); }
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

    static void set(const char* value) {
        if (value) {
            setenv("DISPLAY", value, 1);
        } else {
            unsetenv("DISPLAY");
        }
    }

  private:
    std::optional<std::string> saved_;
};

}  // namespace kovala_test
