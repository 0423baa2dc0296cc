#pragma once
// Ids of the native objects the page API hands out (images, menus, items, tray icons). One
// counter for all of them, so "plugin:resources|close" finds exactly one owner; it starts far
// above the small ids other plugins count from.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/command.h"

namespace kovala_framework {

inline std::uint64_t next_page_resource_id() {
    static std::atomic<std::uint64_t> next{std::uint64_t{1} << 32};
    return next.fetch_add(1);
}

// The document that made a resource; the resource goes when that document does.
struct PageOwner {
    std::string window;
    std::uint64_t document = 0;

    static PageOwner of(const CommandCall& call) { return {call.window_label, call.document}; }
    // Whether a release of `released_window`'s documents other than `kept` takes it.
    bool released_by(std::string_view released_window, std::optional<std::uint64_t> kept) const {
        return window == released_window && (!kept || document != *kept);
    }
};

}  // namespace kovala_framework
