#pragma once
// Start and stop calls take their turn when the page's call arrives, before their tasks are
// queued, so a stop ends exactly the shares that run or are being started when it is called,
// whatever order the tasks later run in.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "screen/screen_state.h"
#include "screen/start_in_progress.h"

namespace kovala_desktop_lib::screen {

// A start's turn. Letting it go marks the start finished, whether or not its task ever ran.
class StartTurn {
  public:
    StartTurn() = default;  // no turn: the call is refused before it starts
    explicit StartTurn(std::shared_ptr<StartInProgress> progress)
        : progress_(std::move(progress)) {}
    StartTurn(StartTurn&&) noexcept = default;
    StartTurn& operator=(StartTurn&&) = delete;
    ~StartTurn() {
        if (progress_) progress_->finish();
    }

    StartInProgress& progress() { return *progress_; }

  private:
    std::shared_ptr<StartInProgress> progress_;
};

// A stop's turn: the share it took and the starts it overtook.
struct StopTurn {
    std::optional<Active> active;
    std::vector<std::shared_ptr<StartInProgress>> overtaken;
};

inline StartTurn start_turn(ScreenState& state) {
    auto progress = std::make_shared<StartInProgress>();
    std::lock_guard lock(state.sharing->lock);
    std::erase_if(state.sharing->starting, [](const auto& start) { return start.expired(); });
    state.sharing->starting.push_back(progress);
    return StartTurn(std::move(progress));
}

// Does not block: it only takes and marks.
inline StopTurn stop_turn(ScreenState& state) {
    StopTurn turn;
    std::lock_guard lock(state.sharing->lock);
    turn.active = std::move(state.sharing->active);
    state.sharing->active.reset();
    for (const auto& weak : state.sharing->starting) {
        if (auto start = weak.lock()) {
            start->mark_overtaken();
            turn.overtaken.push_back(std::move(start));
        }
    }
    return turn;
}

}  // namespace kovala_desktop_lib::screen
