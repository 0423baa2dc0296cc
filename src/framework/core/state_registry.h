#pragma once
// Shared state keyed by type; each type may be registered once.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "framework/core/fatal.h"

namespace kovala_framework {

class StateRegistry {
  public:
    template <class T>
    void manage(T value) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] =
            states_.try_emplace(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
        if (!inserted) {
            fatal(std::string("state for type '") + typeid(T).name() + "' is already managed");
        }
    }

    // The registered object, or null when none of that type is registered.
    template <class T>
    std::shared_ptr<T> try_get() const {
        std::lock_guard lock(mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace kovala_framework
