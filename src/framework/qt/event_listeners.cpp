/*
 * Keeps a flat list of listeners, each holding an id, the document that registered it and an event
 * name. Ids come from a counter starting at 1 and are not reused by this object. Removal and
 * lookup compare the whole PageDocument (window, document number and origin), so a listener
 * matches only the document that added it. forget_window drops listeners by window name alone.
 */
#include "framework/qt/event_listeners.h"

#include <algorithm>

namespace kovala_framework {

std::optional<std::uint64_t> EventListeners::add(PageDocument page, std::string event) {
    // A linear count by window name, so the limit covers listeners from every document the window
    // has held, not only the current one.
    const auto held = std::count_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        return l.page.window == page.window;
    });
    // With 4096 listeners already held for a window, the next add returns no id and leaves the
    // counter unchanged.
    if (static_cast<std::size_t>(held) >= kMaxPerWindow) return std::nullopt;
    const std::uint64_t id = next_id_++;
    listeners_.push_back({id, std::move(page), std::move(event)});
    return id;
}

void EventListeners::remove(const PageDocument& page, std::uint64_t id) {
    std::erase_if(listeners_, [&](const Listener& listener) {
        // Both the id and the registering document must match, so one document cannot remove
        // another's listener by its id.
        return listener.id == id && listener.page == page;
    });
}

void EventListeners::forget_window(std::string_view window) {
    std::erase_if(listeners_,
                  [&](const Listener& listener) { return listener.page.window == window; });
}

bool EventListeners::listens(const PageDocument& page, std::string_view event) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& listener) {
        return listener.event == event && listener.page == page;
    });
}

}  // namespace kovala_framework
