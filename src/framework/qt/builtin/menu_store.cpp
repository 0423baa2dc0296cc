/*
 * Holds the menu entries as a graph keyed by resource id: each entry lists its children in order
 * and the containers it sits in, and the store keeps the toolkit menus and any window bars in step
 * with those lists. Every change is checked in full before anything is touched, so a refused
 * insert leaves menus, bars and counts as they were. links_ counts parent-child links across all
 * entries, and a submenu may sit in one menu only while plain items may sit in several. Removal,
 * by one id or by a page releasing its resources, goes through remove_all, which cuts every link
 * into or out of the removed entries before erasing them.
 */
#include "framework/qt/builtin/menu_store.h"

#include <algorithm>

#include "framework/qt/builtin/page_resource_ids.h"

namespace kovala_framework {

namespace {
// The order must match MenuKind's, since menu_kind_from and menu_kind_name convert by index; the
// loop bound of 6 is this array's length.
constexpr const char* kKindNames[] = {"Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"};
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

// Ids come from the page resource counter, so they are never reused within the store.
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

const MenuEntry* MenuStore::find(std::uint64_t rid) const {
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

// Counts submenu levels below the menu: 0 with no submenus, 2 if a child submenu itself holds a
// submenu; plain items add nothing.
int MenuStore::height(const MenuEntry& menu) const {
    int below = 0;
    for (std::uint64_t child : menu.children) {
        const MenuEntry* entry = find(child);
        if (entry && entry->kind == MenuKind::Submenu) below = std::max(below, 1 + height(*entry));
    }
    return below;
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
    if (links_ + items.size() > kMaxLinks) {
        return fail("menus hold at most " + std::to_string(kMaxLinks) +
                    " items in all; take some out or close some with resources.close");
    }
    // The menu and those above it: one line up, since a submenu sits in one menu at most.
    std::unordered_set<std::uint64_t> above = {menu_rid};
    int level = 0;
    // Walks up through first parents, which for containers is the only one, so level ends as the
    // number of menus above this one, e.g. 1 for a submenu of a top Menu.
    for (const MenuEntry* at = menu; at && !at->parents.empty() && level <= kMaxDepth; ++level) {
        above.insert(at->parents.front());
        at = find(at->parents.front());
    }
    std::unordered_set<std::uint64_t> listed;
    for (std::uint64_t rid : items) {
        const MenuEntry* item = find(rid);
        if (!item) return fail("menu item id " + std::to_string(rid) + " is invalid");
        if (item->kind == MenuKind::Menu) return fail("a menu cannot be an item of another menu");
        if (item->kind == MenuKind::Submenu && above.contains(rid))
            return fail("a submenu cannot hold itself");
        // Rejects both an item already in the menu and one listed twice in the same batch.
        if (std::find(menu->children.begin(), menu->children.end(), rid) != menu->children.end() ||
            !listed.insert(rid).second) {
            return fail("the item is already in this menu");
        }
        if (item->kind != MenuKind::Submenu) continue;
        if (!item->parents.empty()) {
            return fail("submenu " + std::to_string(rid) + " is already in menu " +
                        std::to_string(item->parents.front()) +
                        "; a submenu sits in one menu at a time");
        }
        // The new submenu sits at level + 1, e.g. inserting a submenu of height 1 into a top Menu
        // gives 0 + 1 + 1 = 2 against kMaxDepth.
        if (level + 1 + height(*item) > kMaxDepth) {
            return fail("menus nest at most " + std::to_string(kMaxDepth) + " levels deep");
        }
    }
    for (std::uint64_t rid : items) {
        MenuEntry& item = *find(rid);
        // Each item goes before the action now at the position, or at the end when none is, and
        // position then moves on so the batch keeps its given order.
        QAction* before = position < menu->children.size()
                              ? find(menu->children[position])->as_action()
                              : nullptr;
        menu->menu->insertAction(before, item.as_action());
        // Deleted bars are skipped, since the QPointer reads null once its bar is gone.
        for (const auto& bar : menu->bars) {
            if (bar) bar->insertAction(before, item.as_action());
        }
        menu->children.insert(menu->children.begin() + static_cast<std::ptrdiff_t>(position), rid);
        item.parents.push_back(menu_rid);
        ++links_;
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
    --links_;
    // Only this link is cut: a plain item in several menus keeps its other parents.
    std::erase(child->parents, menu_rid);
    menu->menu->removeAction(child->as_action());
    for (const auto& bar : menu->bars) {
        if (bar) bar->removeAction(child->as_action());
    }
    return true;
}

std::optional<std::uint64_t> MenuStore::find_by_id(std::uint64_t menu_rid,
                                                   const std::string& id) const {
    const MenuEntry* menu = find(menu_rid);
    if (!menu) return std::nullopt;
    for (std::uint64_t child : menu->children) {
        const MenuEntry* entry = find(child);
        if (entry && entry->id == id) return child;
    }
    // The submenus below form a tree no deeper than kMaxDepth: each is searched once.
    for (std::uint64_t child : menu->children) {
        const MenuEntry* entry = find(child);
        if (entry && entry->kind == MenuKind::Submenu) {
            if (auto found = find_by_id(child, id)) return found;
        }
    }
    return std::nullopt;
}

std::vector<std::uint64_t> MenuStore::menus_above(std::uint64_t rid) const {
    std::vector<std::uint64_t> above;
    const MenuEntry* entry = find(rid);
    if (!entry) return above;
    std::unordered_set<std::uint64_t> seen;
    for (std::uint64_t holder : entry->parents) {
        // One line up from each holder, ending where an earlier line went on.
        for (std::uint64_t at = holder; seen.insert(at).second;) {
            const MenuEntry* menu = find(at);
            if (!menu) break;
            above.push_back(at);
            if (menu->parents.empty()) break;
            at = menu->parents.front();
        }
    }
    return above;
}

void MenuStore::remove_all(const std::unordered_set<std::uint64_t>& gone) {
    // What stays but held, or sat in, an entry that goes; each is cut loose in one pass.
    std::unordered_set<std::uint64_t> touched;
    for (std::uint64_t rid : gone) {
        const MenuEntry* entry = find(rid);
        if (!entry) continue;
        for (std::uint64_t other : entry->parents) {
            if (!gone.contains(other)) touched.insert(other);
        }
        for (std::uint64_t other : entry->children) {
            if (!gone.contains(other)) touched.insert(other);
        }
    }
    const auto goes = [&](std::uint64_t rid) { return gone.contains(rid); };
    for (std::uint64_t rid : touched) {
        MenuEntry& entry = *find(rid);
        std::erase_if(entry.parents, goes);
        for (std::uint64_t child : entry.children) {
            if (!goes(child)) continue;
            QAction* action = find(child)->as_action();
            entry.menu->removeAction(action);
            for (const auto& bar : entry.bars) {
                if (bar) bar->removeAction(action);
            }
        }
        // links_ drops by the number of links to removed children; links between two removed
        // entries are counted below.
        links_ -= std::erase_if(entry.children, goes);
    }
    for (std::uint64_t rid : gone) {
        auto it = entries_.find(rid);
        if (it == entries_.end()) continue;
        // Links from this removed entry to its children, removed or not, since a staying child's
        // own parent list was already scrubbed above.
        links_ -= it->second.children.size();
        // Window bars that showed this menu's items stay, empty, until the page sets another
        // menu.
        for (const auto& bar : it->second.bars) {
            if (!bar) continue;
            for (QAction* action : bar->actions()) bar->removeAction(action);
        }
        if (it->second.menu) {
            // Listeners are told about the menu while it still exists, before the erase below
            // destroys it.
            for (const auto& listener : removed_listeners_) listener(it->second.menu.get());
        }
    }
    // Erased only after every link is cut, so no toolkit menu still refers to an action being
    // destroyed.
    for (std::uint64_t rid : gone) entries_.erase(rid);
}

bool MenuStore::remove(std::uint64_t rid) {
    if (!entries_.contains(rid)) return false;
    remove_all({rid});
    return true;
}

void MenuStore::release(std::string_view window, std::optional<std::uint64_t> kept) {
    std::unordered_set<std::uint64_t> gone;
    for (const auto& [rid, entry] : entries_) {
        // Every entry the owner reports as released by this window, with the kept id if given,
        // goes in a single remove_all pass.
        if (entry.owner.released_by(window, kept)) gone.insert(rid);
    }
    if (!gone.empty()) remove_all(gone);
}

}  // namespace kovala_framework
