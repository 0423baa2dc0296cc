#pragma once
// A private X server on a free display number, stopped with the object, and the $DISPLAY
// helpers of the tests that use one.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scoped_env.h"

namespace kovala_test {

// One XRandR monitor: its rectangle in root-window pixels.
struct MonitorLayout {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

class XvfbServer {
  public:
    explicit XvfbServer(int width = 1920, int height = 1080) {
        Pipe numbers;
        // -noreset keeps pointer and keyboard state when the last client leaves.
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "Xvfb", "-displayfd", std::to_string(numbers.write_end()), "-noreset", "-nolisten",
            "tcp", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"});
        numbers.close_write();
        display_ = ":" + read_line(numbers.read_end(), std::chrono::seconds(20),
                                   "Xvfb (its display number)");
    }

    // A screen of this size split into these monitors.
    XvfbServer(int width, int height, const std::vector<MonitorLayout>& monitors)
        : XvfbServer(width, height) {
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            if (!add_monitor("m" + std::to_string(i), monitors[i])) {
                throw std::runtime_error("xrandr could not add a monitor");
            }
        }
    }

    const std::string& display() const { return display_; }
    pid_t pid() const { return process_->pid(); }
    void stop() { process_->stop(); }

    // Runs an X client program (xsetroot, xrandr) against this server.
    bool run(std::vector<std::string> args) const {
        args.insert(args.begin() + 1, {"-display", display_});
        return run_program(args);
    }

    bool add_monitor(const std::string& name, const MonitorLayout& m) const {
        // Millimetres are required by the syntax; a quarter millimetre a pixel is near 100 dpi.
        const std::string geometry = std::to_string(m.width) + "/" + std::to_string(m.width / 4) +
                                     "x" + std::to_string(m.height) + "/" +
                                     std::to_string(m.height / 4) + "+" + std::to_string(m.x) +
                                     "+" + std::to_string(m.y);
        return run({"xrandr", "--setmonitor", (m.primary ? "*" : "") + name, geometry, "none"});
    }

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

// A display name that no server answers: no lock file and no socket for its number.
inline std::string unused_display() {
    for (int number = 59000; number < 60000; ++number) {
        const std::string n = std::to_string(number);
        if (access(("/tmp/.X" + n + "-lock").c_str(), F_OK) != 0 &&
            access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) != 0) {
            return ":" + n;
        }
    }
    throw std::runtime_error("no unused display number");
}

// Points $DISPLAY somewhere for the life of the object, then restores it; set() points it
// there for good.
class DisplayVariable : public ScopedEnv {
  public:
    explicit DisplayVariable(const char* value) : ScopedEnv("DISPLAY", value) {}

    static void set(const char* value) { ScopedEnv::set("DISPLAY", value); }
};

}  // namespace kovala_test
