#pragma once
// Which pages listen for which events. A listener belongs to the document that registered it:
// once its window loads another document, or shows another origin, it hears nothing more.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovala_framework {

// One loaded document: its window, the window's document number and the page's origin.
struct PageDocument {
    std::string window;
    std::uint64_t document = 0;
    std::string origin;

    bool operator==(const PageDocument&) const = default;
};

class EventListeners {
  public:
    // A window's page may hold this many listeners at once.
    static constexpr std::size_t kMaxPerWindow = 4096;

    // Registers a listener of `page` for `event`; answers its id, or none when the window
    // already holds the most it may.
    std::optional<std::uint64_t> add(PageDocument page, std::string event);
    // Removes listener `id` if `page` registered it.
    void remove(const PageDocument& page, std::uint64_t id);
    // Drops every listener of a window (it loads a new document, or it closed).
    void forget_window(std::string_view window);
    bool listens(const PageDocument& page, std::string_view event) const;

  private:
    struct Listener {
        std::uint64_t id;
        PageDocument page;
        std::string event;
    };
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

}  // namespace kovala_framework
