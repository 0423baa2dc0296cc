#include "framework/qt/builtin/menu_store.h"

#include <algorithm>

#include "framework/qt/builtin/page_resource_ids.h"

namespace kovala_framework {

namespace {
constexpr const char* kKindNames[] = {"Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"};
constexpr int kMaxDepth = 64;
}  // namespace

std::optional<MenuKind> menu_kind_from(std::string_view name) {
    for (int i = 0; i < 6; ++i) {
        if (name == kKindNames[i]) return static_cast<MenuKind>(i);
    }
    return std::nullopt;
}

const char* menu_kind_name(MenuKind kind) {
    return kKindNames[static_cast<int>(kind)];
}

Result<std::uint64_t> MenuStore::add(MenuEntry entry) {
    if (entries_.size() >= kMaxEntries) {
        return fail("too many menus and items are open; close some with resources.close");
    }
    const std::uint64_t rid = next_page_resource_id();
    entries_.emplace(rid, std::move(entry));
    return rid;
}

MenuEntry* MenuStore::find(std::uint64_t rid) {
    auto it = entries_.find(rid);
    return it == entries_.end() ? nullptr : &it->second;
}

Result<MenuEntry*> MenuStore::find(std::uint64_t rid, MenuKind kind) {
    MenuEntry* entry = find(rid);
    if (!entry || entry->kind != kind) {
        return fail(std::string(menu_kind_name(kind)) + " id " + std::to_string(rid) +
                    " is invalid");
    }
    return entry;
}

bool MenuStore::contains_below(std::uint64_t menu_rid, std::uint64_t target, int depth) const {
    if (depth > kMaxDepth) return true;  // treat absurd nesting as a cycle
    auto it = entries_.find(menu_rid);
    if (it == entries_.end()) return false;
    for (std::uint64_t child : it->second.children) {
        if (child == target || contains_below(child, target, depth + 1)) return true;
    }
    return false;
}

Result<void> MenuStore::insert(std::uint64_t menu_rid, std::size_t position,
                               const std::vector<std::uint64_t>& items) {
    MenuEntry* menu = find(menu_rid);
    if (!menu || !menu->is_container())
        return fail("menu id " + std::to_string(menu_rid) + " is invalid");
    if (position > menu->children.size()) return fail("the position is past the end of the menu");
    if (menu->children.size() + items.size() > kMaxChildren) {
        return fail("a menu holds at most " + std::to_string(kMaxChildren) + " items");
    }
    for (std::uint64_t rid : items) {
        MenuEntry* item = find(rid);
        if (!item) return fail("menu item id " + std::to_string(rid) + " is invalid");
        if (item->kind == MenuKind::Menu) return fail("a menu cannot be an item of another menu");
        if (rid == menu_rid ||
            (item->kind == MenuKind::Submenu && contains_below(rid, menu_rid, 0))) {
            return fail("a submenu cannot hold itself");
        }
        if (std::find(menu->children.begin(), menu->children.end(), rid) != menu->children.end()) {
            return fail("the item is already in this menu");
        }
    }
    for (std::uint64_t rid : items) {
        QAction* before = position < menu->children.size()
                              ? find(menu->children[position])->as_action()
                              : nullptr;
        menu->menu->insertAction(before, find(rid)->as_action());
        for (const auto& bar : menu->bars) {
            if (bar) bar->insertAction(before, find(rid)->as_action());
        }
        menu->children.insert(menu->children.begin() + static_cast<std::ptrdiff_t>(position), rid);
        ++position;
    }
    return {};
}

bool MenuStore::detach(std::uint64_t menu_rid, std::uint64_t child_rid) {
    MenuEntry* menu = find(menu_rid);
    MenuEntry* child = find(child_rid);
    if (!menu || !child || !menu->is_container()) return false;
    auto it = std::find(menu->children.begin(), menu->children.end(), child_rid);
    if (it == menu->children.end()) return false;
    menu->children.erase(it);
    menu->menu->removeAction(child->as_action());
    for (const auto& bar : menu->bars) {
        if (bar) bar->removeAction(child->as_action());
    }
    return true;
}

std::optional<std::uint64_t> MenuStore::find_by_id(std::uint64_t menu_rid, const std::string& id) {
    MenuEntry* menu = find(menu_rid);
    if (!menu) return std::nullopt;
    for (std::uint64_t child : menu->children) {
        MenuEntry* entry = find(child);
        if (entry && entry->id == id) return child;
    }
    for (std::uint64_t child : menu->children) {
        MenuEntry* entry = find(child);
        if (entry && entry->kind == MenuKind::Submenu) {
            if (auto found = find_by_id(child, id)) return found;
        }
    }
    return std::nullopt;
}

bool MenuStore::remove(std::uint64_t rid) {
    auto it = entries_.find(rid);
    if (it == entries_.end()) return false;
    for (auto& [other_rid, other] : entries_) {
        if (other_rid != rid && other.is_container()) detach(other_rid, rid);
    }
    // Window bars that showed this menu's items stay, empty, until the page sets another menu.
    for (const auto& bar : it->second.bars) {
        if (!bar) continue;
        for (QAction* action : bar->actions()) bar->removeAction(action);
    }
    if (it->second.menu) {
        for (const auto& listener : removed_listeners_) listener(it->second.menu.get());
    }
    entries_.erase(it);
    return true;
}

void MenuStore::release(std::string_view window, std::optional<std::uint64_t> kept) {
    std::vector<std::uint64_t> gone;
    for (const auto& [rid, entry] : entries_) {
        if (entry.owner.released_by(window, kept)) gone.push_back(rid);
    }
    for (std::uint64_t rid : gone) remove(rid);
}

}  // namespace kovala_framework
