// The store of the menus pages build, on a private X server: how menus nest, what a walk up
// from an item meets, and what goes when a document does.
#include "framework/qt/builtin/menu_store.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "support/xvfb_server.h"

namespace kovala_framework {
namespace {

std::string refusal(const Result<void>& result) {
    return result ? std::string() : result.error();
}

std::string in_another_menu(std::uint64_t submenu, std::uint64_t menu) {
    return "submenu " + std::to_string(submenu) + " is already in menu " + std::to_string(menu) +
           "; a submenu sits in one menu at a time";
}

class MenuStoreTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<kovala_test::XvfbServer>(640, 480);
        kovala_test::DisplayVariable::set(server_->display().c_str());
        kovala_test::ScopedEnv::set("QT_QPA_PLATFORM", "xcb");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    static void TearDownTestSuite() {
        app_.reset();
        server_.reset();
    }

    std::uint64_t make(MenuKind kind, const std::string& id, PageOwner owner = {"main", 1}) {
        MenuEntry entry;
        entry.kind = kind;
        entry.id = id;
        entry.owner = std::move(owner);
        if (entry.is_container()) {
            entry.menu = std::make_unique<QMenu>(QString::fromStdString(id));
        } else {
            entry.action = std::make_unique<QAction>(QString::fromStdString(id));
        }
        auto rid = store_.add(std::move(entry));
        EXPECT_TRUE(rid) << rid.error();
        return rid.value();
    }
    QAction* action_of(std::uint64_t rid) { return store_.find(rid)->as_action(); }
    QList<QAction*> actions_of(const std::vector<std::uint64_t>& rids) {
        QList<QAction*> actions;
        for (std::uint64_t rid : rids) actions.push_back(action_of(rid));
        return actions;
    }
    std::vector<std::uint64_t> above(std::uint64_t rid) const { return store_.menus_above(rid); }

    MenuStore store_;

  private:
    static inline std::unique_ptr<kovala_test::XvfbServer> server_;
    static inline std::unique_ptr<QApplication> app_;
    static inline int argc_ = 1;
    static inline char name_[] = "menu_store_test";
    static inline char* argv_[] = {name_, nullptr};
};

// A page's ladder: twenty levels of four submenus, each meant to hold the four below. Were the
// submenus shared, the top would reach the leaf along 4^20 paths, and every walk over them (the
// cycle check, a lookup by id, the toolkit's search for an accelerator's window) would take
// each path.
TEST_F(MenuStoreTest, ASubmenuSitsInOneMenuSoALadderOfSharedSubmenusStaysATree) {
    const std::uint64_t leaf = make(MenuKind::MenuItem, "leaf");
    std::vector<std::uint64_t> below = {leaf};
    std::vector<std::uint64_t> firsts;  // the first submenu of each level
    std::vector<std::uint64_t> level_one;
    std::vector<std::uint64_t> spare;  // the others of level 2 and up, left empty
    for (int level = 1; level <= 20; ++level) {
        std::vector<std::uint64_t> made;
        for (int w = 0; w < 4; ++w) {
            const std::uint64_t sub =
                make(MenuKind::Submenu, "level " + std::to_string(level) + "." + std::to_string(w));
            const std::string refused = refusal(store_.insert(sub, 0, below));
            if (level == 1 || w == 0) {
                // An item may sit in several menus; a submenu in one.
                ASSERT_EQ(refused, "") << "level " << level;
                made.push_back(sub);
            } else {
                ASSERT_EQ(refused, in_another_menu(below.front(), made.front()))
                    << "level " << level;
                spare.push_back(sub);
            }
        }
        if (level == 1) level_one = made;
        firsts.push_back(made.front());
        below = made;
    }
    const std::uint64_t top = make(MenuKind::Menu, "top");
    ASSERT_EQ(refusal(store_.insert(top, 0, below)), "");
    EXPECT_EQ(store_.find_by_id(top, "leaf"), leaf);
    EXPECT_EQ(store_.find_by_id(top, "level 1.3"), level_one[3]);

    // Up from the leaf: each menu once, one line from each menu that holds it.
    std::vector<std::uint64_t> expected = firsts;
    expected.push_back(top);
    expected.insert(expected.end(), level_one.begin() + 1, level_one.end());
    EXPECT_EQ(above(leaf), expected);
    EXPECT_EQ(action_of(leaf)->associatedObjects().size(), 4);

    // Taken out of its menu, a submenu may go into another.
    const std::uint64_t moved = level_one[3];
    ASSERT_TRUE(store_.detach(firsts[1], moved));
    ASSERT_EQ(refusal(store_.insert(spare.front(), 0, {moved})), "");
    EXPECT_EQ(above(moved), (std::vector<std::uint64_t>{spare.front()}));
    EXPECT_EQ(store_.find(firsts[1])->menu->actions(), actions_of(level_one).mid(0, 3));
}

TEST_F(MenuStoreTest, NestingIsBoundedAndCyclesAreRefusedWhicheverWayAMenuIsBuilt) {
    const std::string too_deep = "menus nest at most 64 levels deep";
    const std::string cycle = "a submenu cannot hold itself";
    // Down from the top: each new submenu goes into the deepest one.
    const std::uint64_t top = make(MenuKind::Menu, "top");
    std::vector<std::uint64_t> chain = {top};
    for (int level = 1; level <= MenuStore::kMaxDepth; ++level) {
        const std::uint64_t sub = make(MenuKind::Submenu, "down " + std::to_string(level));
        ASSERT_EQ(refusal(store_.insert(chain.back(), 0, {sub})), "") << "level " << level;
        chain.push_back(sub);
    }
    EXPECT_EQ(refusal(store_.insert(chain.back(), 0, {make(MenuKind::Submenu, "too deep")})),
              too_deep);
    // Items do not nest: one still goes into the deepest submenu.
    EXPECT_EQ(refusal(store_.insert(chain.back(), 0, {make(MenuKind::MenuItem, "item")})), "");
    EXPECT_EQ(store_.find_by_id(top, "item"), store_.find_by_id(chain.back(), "item"));

    // Up from the bottom: a line of 64 submenus fits under a menu, not under a submenu.
    std::uint64_t line = make(MenuKind::Submenu, "up 64");
    for (int level = 63; level >= 1; --level) {
        const std::uint64_t sub = make(MenuKind::Submenu, "up " + std::to_string(level));
        ASSERT_EQ(refusal(store_.insert(sub, 0, {line})), "") << "level " << level;
        line = sub;
    }
    const std::uint64_t holder = make(MenuKind::Submenu, "holder");
    ASSERT_EQ(refusal(store_.insert(make(MenuKind::Menu, "other top"), 0, {holder})), "");
    EXPECT_EQ(refusal(store_.insert(holder, 0, {line})), too_deep);
    EXPECT_EQ(refusal(store_.insert(make(MenuKind::Menu, "line top"), 0, {line})), "");

    // A submenu into itself or into one below it, whether or not it sits in a menu.
    const std::uint64_t root = make(MenuKind::Submenu, "root");
    const std::uint64_t middle = make(MenuKind::Submenu, "middle");
    const std::uint64_t low = make(MenuKind::Submenu, "low");
    ASSERT_EQ(refusal(store_.insert(middle, 0, {low})), "");
    ASSERT_EQ(refusal(store_.insert(root, 0, {middle})), "");
    EXPECT_EQ(refusal(store_.insert(low, 0, {root})), cycle);
    EXPECT_EQ(refusal(store_.insert(low, 0, {low})), cycle);
    EXPECT_EQ(refusal(store_.insert(chain[40], 0, {chain[1]})), cycle);
    // One item listed twice in one call.
    const std::uint64_t twice = make(MenuKind::MenuItem, "twice");
    EXPECT_EQ(refusal(store_.insert(root, 0, {twice, twice})), "the item is already in this menu");
    EXPECT_EQ(store_.find(root)->children, (std::vector<std::uint64_t>{middle}));
}

TEST_F(MenuStoreTest, ADocumentsEntriesGoOutOfTheMenusAndBarsThatStay) {
    const PageOwner main{"main", 1};
    const PageOwner child{"meeting-a", 1};
    // The child page's menu, shown as a bar, holds items and a submenu of the main page; the
    // main page's submenu holds one of the child page's.
    const std::uint64_t shared = make(MenuKind::MenuItem, "shared", main);
    const std::uint64_t main_sub = make(MenuKind::Submenu, "main sub", main);
    const std::uint64_t child_inner = make(MenuKind::Submenu, "child inner", child);
    const std::uint64_t child_item = make(MenuKind::MenuItem, "child item", child);
    const std::uint64_t child_sub = make(MenuKind::Submenu, "child sub", child);
    const std::uint64_t child_menu = make(MenuKind::Menu, "child menu", child);
    ASSERT_EQ(refusal(store_.insert(main_sub, 0, {shared, child_inner})), "");
    ASSERT_EQ(refusal(store_.insert(child_sub, 0, {shared})), "");
    QMenuBar bar;
    store_.find(child_menu)->bars.emplace_back(&bar);
    ASSERT_EQ(refusal(store_.insert(child_menu, 0, {shared, main_sub, child_item, child_sub})), "");
    ASSERT_EQ(bar.actions(), actions_of({shared, main_sub, child_item, child_sub}));
    std::vector<QMenu*> removed;
    store_.on_menu_removed([&](QMenu* menu) { removed.push_back(menu); });
    QMenu* const main_menu = store_.find(main_sub)->menu.get();

    store_.release("main", std::nullopt);  // the main window closed

    EXPECT_EQ(store_.find(shared), nullptr);
    EXPECT_EQ(store_.find(main_sub), nullptr);
    EXPECT_EQ(removed, std::vector<QMenu*>{main_menu});
    EXPECT_EQ(store_.find(child_menu)->children,
              (std::vector<std::uint64_t>{child_item, child_sub}));
    EXPECT_EQ(store_.find(child_menu)->menu->actions(), actions_of({child_item, child_sub}));
    EXPECT_EQ(bar.actions(), actions_of({child_item, child_sub}));
    EXPECT_TRUE(store_.find(child_sub)->children.empty());
    EXPECT_TRUE(store_.find(child_sub)->menu->actions().isEmpty());
    // The child page's submenu is in no menu now: it may go into one.
    EXPECT_TRUE(above(child_inner).empty());
    EXPECT_EQ(refusal(store_.insert(child_sub, 0, {child_inner})), "");

    // A reload keeps what the new document made; closing the menu empties its bar and frees its
    // submenu.
    store_.release("meeting-a", 1);
    ASSERT_NE(store_.find(child_menu), nullptr);
    EXPECT_TRUE(store_.remove(child_menu));
    EXPECT_FALSE(store_.remove(child_menu));
    EXPECT_TRUE(bar.actions().isEmpty());
    EXPECT_EQ(refusal(store_.insert(make(MenuKind::Menu, "next", child), 0, {child_sub})), "");
}

TEST_F(MenuStoreTest, AllMenusTogetherHoldABoundedNumberOfItemsAndGiveBackWhatGoes) {
    const std::string full =
        "menus hold at most 100000 items in all; take some out or close some with "
        "resources.close";
    std::vector<std::uint64_t> items;
    for (std::size_t i = 0; i < MenuStore::kMaxChildren; ++i)
        items.push_back(make(MenuKind::MenuItem, "item " + std::to_string(i)));
    std::vector<std::uint64_t> menus;
    for (std::size_t m = 0; m < MenuStore::kMaxLinks / MenuStore::kMaxChildren; ++m) {
        menus.push_back(make(MenuKind::Submenu, "menu " + std::to_string(m), {"meeting-a", 1}));
        ASSERT_EQ(refusal(store_.insert(menus.back(), 0, items)), "") << "menu " << m;
    }
    const std::uint64_t last = make(MenuKind::Menu, "last");
    EXPECT_EQ(refusal(store_.insert(last, 0, {items.front()})), full);
    // Each way out gives its places back.
    ASSERT_TRUE(store_.detach(menus.front(), items.front()));
    EXPECT_EQ(refusal(store_.insert(last, 0, {items.front()})), "");
    EXPECT_EQ(refusal(store_.insert(last, 0, {items.back()})), full);
    ASSERT_TRUE(store_.remove(items.back()));
    EXPECT_EQ(refusal(store_.insert(last, 0, {items[1]})), "");
    store_.release("meeting-a", std::nullopt);
    EXPECT_EQ(
        refusal(store_.insert(make(MenuKind::Submenu, "again"), 0,
                              std::vector<std::uint64_t>(items.begin() + 2, items.end() - 1))),
        "");
}

}  // namespace
}  // namespace kovala_framework
