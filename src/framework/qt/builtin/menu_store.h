#pragma once
// Native menus a page builds: menus and submenus are QMenus, items are QActions. Every object has
// an id the page holds; item clicks go back to the page that made the item.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/core/result.h"
#include "framework/qt/builtin/page_resource_ids.h"

namespace kovala_framework {

enum class MenuKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

std::optional<MenuKind> menu_kind_from(std::string_view name);
const char* menu_kind_name(MenuKind kind);

struct MenuEntry {
    MenuKind kind = MenuKind::MenuItem;
    std::string id;
    PageOwner owner;                  // the document that made it
    std::unique_ptr<QMenu> menu;      // menus and submenus
    std::unique_ptr<QAction> action;  // items
    std::vector<std::uint64_t> children;
    // The menus that hold this entry. A submenu sits in one at most, so the menus form trees:
    // a walk up from an item, or down from a menu, meets every menu once (the toolkit's own
    // walks up from an accelerator's item included).
    std::vector<std::uint64_t> parents;
    std::string predefined;                // the predefined item's name
    std::vector<QPointer<QMenuBar>> bars;  // window menu bars that show this menu's items

    QAction* as_action() const { return menu ? menu->menuAction() : action.get(); }
    bool is_container() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
};

class MenuStore {
  public:
    static constexpr std::size_t kMaxEntries = 10000;
    static constexpr std::size_t kMaxChildren = 1000;
    // Places of items in menus, all menus together: each costs the toolkit about 200 bytes.
    static constexpr std::size_t kMaxLinks = 100000;
    // Levels of submenus below a menu.
    static constexpr int kMaxDepth = 64;

    // Keeps the entry and answers its id.
    Result<std::uint64_t> add(MenuEntry entry);
    MenuEntry* find(std::uint64_t rid);
    const MenuEntry* find(std::uint64_t rid) const;
    // The entry when it exists and is of the stated kind.
    Result<MenuEntry*> find(std::uint64_t rid, MenuKind kind);
    // Inserts existing items into a menu at `position`. Refuses menus as items, a submenu that
    // already sits in a menu, any cycle, nesting deeper than kMaxDepth and more than kMaxLinks
    // places in all.
    Result<void> insert(std::uint64_t menu_rid, std::size_t position,
                        const std::vector<std::uint64_t>& items);
    // Takes the child out of the menu; false when it was not in it.
    bool detach(std::uint64_t menu_rid, std::uint64_t child_rid);
    // The first entry below the menu (at any depth) with the id: the menu's own items first,
    // then each submenu's in turn.
    std::optional<std::uint64_t> find_by_id(std::uint64_t menu_rid, const std::string& id) const;
    // The menus above the entry, each once: for each menu that holds it, that menu and the
    // ones above it, nearest first.
    std::vector<std::uint64_t> menus_above(std::uint64_t rid) const;
    bool remove(std::uint64_t rid);
    void release(std::string_view window, std::optional<std::uint64_t> kept);
    // Called before a QMenu is destroyed, so holders (tray icons) let go of it.
    void on_menu_removed(std::function<void(QMenu*)> listener) {
        removed_listeners_.push_back(std::move(listener));
    }

  private:
    // Levels of submenus below the menu; the menus below form a tree.
    int height(const MenuEntry& menu) const;
    // Takes the entries out of every menu and bar that holds them, then drops them.
    void remove_all(const std::unordered_set<std::uint64_t>& gone);

    std::map<std::uint64_t, MenuEntry> entries_;
    std::size_t links_ = 0;  // the children of every menu
    std::vector<std::function<void(QMenu*)>> removed_listeners_;
};

}  // namespace kovala_framework
