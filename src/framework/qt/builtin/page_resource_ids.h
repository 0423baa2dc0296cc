#pragma once
// Ids of the native objects the page API hands out (images, menus, items, tray icons). One
// counter for all of them, so "plugin:resources|close" finds exactly one owner; it starts far
// above the small ids other plugins count from.
#include <atomic>
#include <cstdint>

namespace kovala_framework {

inline std::uint64_t next_page_resource_id() {
    static std::atomic<std::uint64_t> next{std::uint64_t{1} << 32};
    return next.fetch_add(1);
}

}  // namespace kovala_framework
