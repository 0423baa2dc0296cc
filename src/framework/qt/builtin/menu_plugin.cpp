/*
 * Lets pages build menus, submenus and items, pop a menu up in a window and set one as a window's
 * menu bar, with each command arriving through handle and answered through the call's responder.
 * Entries live in the shared MenuStore under page resource ids, and item and icon arguments are
 * checked against that store and the ImageStore before anything is changed. Each clickable item is
 * wired at creation to item_triggered, which locks the store weakly, runs predefined items on the
 * acting window, and sends any other click only to the page document that made the item.
 */
#include "framework/qt/builtin/menu_plugin.h"

#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QWebEnginePage>
#include <memory>
#include <set>
#include <unordered_set>

#include "framework/core/invalid_args.h"
#include "framework/pageapi/page_args.h"
#include "framework/qt/app.h"
#include "framework/qt/builtin/plugin_helpers.h"
#include "framework/qt/web_window.h"

namespace kovala_framework {

namespace {

// Labels are short; this bounds what thousands of items can hold.
constexpr std::size_t kMaxMenuTextBytes = 4096;
// Given as the error for set_as_app_menu, which handle always refuses.
constexpr char kNoMenuBar[] =
    "this platform has no application-wide menu bar; pop the menu up in a window instead";
// Given as the error for both set_as_*_for_nsapp commands, which handle always refuses.
constexpr char kMacOnly[] = "only macOS has a Window or Help menu of the application";

// One built-in item: the name pages pass as `item`, the default label with its `&` mnemonic
// marker, and the default shortcut in the toolkit's own key syntax, empty when there is none.
struct Predefined {
    const char* name;
    const char* text;
    const char* shortcut;
};

// Looked up by exact name in predefined_named; the `name` of the matching row is what
// MenuEntry::predefined holds and what run_predefined compares against.
constexpr Predefined kPredefined[] = {
    {"Separator", "", ""},
    {"Copy", "&Copy", "Ctrl+C"},
    {"Cut", "Cu&t", "Ctrl+X"},
    {"Paste", "&Paste", "Ctrl+V"},
    {"SelectAll", "Select &All", "Ctrl+A"},
    {"Undo", "&Undo", "Ctrl+Z"},
    {"Redo", "&Redo", "Ctrl+Shift+Z"},
    {"Minimize", "&Minimize", ""},
    {"Maximize", "Ma&ximize", ""},
    {"Fullscreen", "Toggle &Full Screen", "F11"},
    {"Hide", "&Hide", ""},
    {"HideOthers", "Hide Others", ""},
    {"ShowAll", "Show All", ""},
    {"CloseWindow", "C&lose Window", "Ctrl+W"},
    {"Quit", "&Quit", "Ctrl+Q"},
    {"About", "&About", ""},
    {"Services", "Services", ""},
    {"BringAllToFront", "Bring All to Front", ""},
};

// Accelerators as pages write them ("CmdOrCtrl+Shift+K") in the toolkit's terms; an empty
// sequence when the text names no key.
QKeySequence key_sequence(const std::string& text) {
    // Each `+` part is mapped by itself, so `CmdOrCtrl+Shift+K` becomes `Ctrl+Shift+K` and
    // `Option+F4` becomes `Alt+F4`; parts that match no alias are kept unchanged for the toolkit
    // to parse.
    QStringList parts = QString::fromStdString(text).split(QLatin1Char('+'));
    for (QString& part : parts) {
        // Trimmed and lower-cased only for the comparison; a part that matches no alias keeps its
        // own spacing and case.
        const QString lower = part.trimmed().toLower();
        if (lower == QLatin1String("cmdorctrl") || lower == QLatin1String("commandorcontrol") ||
            lower == QLatin1String("control")) {
            part = QStringLiteral("Ctrl");
        } else if (lower == QLatin1String("cmd") || lower == QLatin1String("command") ||
                   lower == QLatin1String("super")) {
            part = QStringLiteral("Meta");
        } else if (lower == QLatin1String("option")) {
            part = QStringLiteral("Alt");
        }
    }
    // Rejecting a sequence whose first key is unknown lets callers treat a non-empty text that
    // yields an empty sequence as "not a key combination".
    const QKeySequence sequence = QKeySequence::fromString(parts.join(QLatin1Char('+')));
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) return {};
    return sequence;
}

const Predefined* predefined_named(std::string_view name) {
    for (const Predefined& item : kPredefined) {
        if (name == item.name) return &item;
    }
    return nullptr;
}

// Ids are numbered across the whole process and never reused, starting at `menu-item-1`.
std::string next_generated_id() {
    static std::uint64_t next = 1;
    return "menu-item-" + std::to_string(next++);
}

// The window a menu popped up in last, kept on the menu itself.
constexpr char kPopupWindow[] = "kovala-popup-window";

// The window an item acts on: the one whose menu bar holds it (the active one, if several
// do), else the one the nearest popup menu above it was shown in; for a tray menu, the window
// whose page made the item.
std::string acting_window(const MenuStore& menus, std::uint64_t item, App& app,
                          const std::string& owner) {
    // Filled nearest first, because menus_above lists each holder before the menus above it, which
    // the popup fallback below relies on.
    std::vector<const MenuEntry*> above;
    std::unordered_set<const QMenuBar*> bars;
    for (std::uint64_t rid : menus.menus_above(item)) {
        above.push_back(menus.find(rid));
        for (const auto& bar : above.back()->bars) {
            if (bar) bars.insert(bar.data());
        }
    }
    std::string found;
    // Of the windows showing one of those bars, the first one found is kept unless the active
    // window also shows one, in which case the active window wins.
    for (WebWindow* window : app.windows()) {
        if (!bars.contains(window->menu_bar())) continue;
        if (found.empty() || window == QApplication::activeWindow()) found = window->label();
    }
    // Only reached when no window bar shows the item; the nearest menu that was popped up gives
    // the window.
    for (auto it = above.begin(); found.empty() && it != above.end(); ++it) {
        found = (*it)->menu->property(kPopupWindow).toString().toStdString();
    }
    // A label that names no window any more, such as a window closed since the popup, falls back
    // to the window of the page that made the item.
    return found.empty() || !app.find_window(found) ? owner : found;
}

// What a predefined item does, on the window that holds it.
void run_predefined(const std::string& name, App& app, const std::string& label) {
    // May be null; Quit and About are still handled without a window, and every other name then
    // does nothing.
    WebWindow* window = app.find_window(label);
    if (name == "Quit") {
        app.exit(0);
        return;
    }
    if (name == "About") {
        const AppContext& context = app.context();
        // Parent is the acting window, or none when it was not found; the text reads as name and
        // version, e.g. `App 1.2.3`.
        auto* box = new QMessageBox(
            QMessageBox::Information, QString::fromStdString(context.package.name),
            QString::fromStdString(context.package.name + " " +
                                   std::to_string(context.package.version.major) + "." +
                                   std::to_string(context.package.version.minor) + "." +
                                   std::to_string(context.package.version.patch)),
            QMessageBox::Ok, window);
        // With open() the box shows without blocking here and deletes itself once dismissed, so
        // nothing keeps the pointer.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    if (!window) return;
    // Edit names go to the web page so they act on the page's own selection and undo stack.
    static const std::map<std::string, QWebEnginePage::WebAction, std::less<>> edits = {
        {"Copy", QWebEnginePage::Copy},   {"Cut", QWebEnginePage::Cut},
        {"Paste", QWebEnginePage::Paste}, {"SelectAll", QWebEnginePage::SelectAll},
        {"Undo", QWebEnginePage::Undo},   {"Redo", QWebEnginePage::Redo}};
    if (auto it = edits.find(name); it != edits.end()) {
        window->page().triggerAction(it->second);
    } else if (name == "Minimize") {
        window->showMinimized();
    } else if (name == "Maximize") {
        window->isMaximized() ? window->showNormal() : window->showMaximized();
    } else if (name == "Fullscreen") {
        window->isFullScreen() ? window->showNormal() : window->showFullScreen();
    } else if (name == "Hide") {
        window->hide();
    } else if (name == "CloseWindow") {
        window->close();
    }
}

// A predefined item acts on its window; any other item's click reaches the page that made the
// item and no other: the page of a window whose menu shows it may use the same id for an item
// of its own.
void item_triggered(const ShellHandle& shell, const std::weak_ptr<MenuStore>& weak_menus,
                    std::uint64_t rid) {
    App* app = qt_app(shell);
    // The closure holds only a weak pointer, so the store is not kept alive by connected actions;
    // an item removed since it was wired is found as null and the click is dropped.
    const std::shared_ptr<MenuStore> menus = weak_menus.lock();
    const MenuEntry* item = menus ? menus->find(rid) : nullptr;
    if (!app || !item) return;
    if (!item->predefined.empty()) {
        // A copy, so the name stays valid even if acting on the window leads to the entry being
        // removed.
        const std::string name = item->predefined;
        run_predefined(name, *app, acting_window(*menus, rid, *app, item->owner.window));
        return;
    }
    const WebWindow* window = app->find_window(item->owner.window);
    // A window whose page has navigated shows a new document, so clicks on items made by the old
    // page are dropped rather than delivered to the new one.
    if (!window || window->document() != item->owner.document) return;
    // The event carries the page-chosen or generated id, not the resource id.
    shell->emit_event(MenuPlugin::kMenuEvent, item->id, item->owner.window);
}

// A list of [id, kind] pairs naming existing entries.
Result<std::vector<std::uint64_t>> item_refs(const Json& args, std::string_view command,
                                             MenuStore& store) {
    // Shared by new, append, prepend, insert and remove; nothing is changed here, it only resolves
    // and checks the references.
    auto it = args.find("items");
    if (it == args.end() || !it->is_array())
        return invalid_args("items", command, "expected a list of [id, kind] pairs");
    // The cap is checked against the list length before any reference is looked at.
    if (it->size() > MenuStore::kMaxChildren)
        return invalid_args("items", command, "too many items");
    std::vector<std::uint64_t> rids;
    for (const Json& ref : *it) {
        // A reference must have an unsigned number and a string first; extra elements are allowed,
        // so a [rid, kind, id] triple from ref_json can be passed back unchanged.
        if (!ref.is_array() || ref.size() < 2 || !ref[0].is_number_unsigned() ||
            !ref[1].is_string())
            return invalid_args("items", command, "expected a list of [id, kind] pairs");
        auto kind = menu_kind_from(ref[1].get<std::string>());
        const auto rid = ref[0].get<std::uint64_t>();
        MenuEntry* entry = store.find(rid);
        // The stated kind must equal the entry's own, so `[7, "Check"]` fails if entry 7 is a
        // plain MenuItem.
        if (!kind || !entry || entry->kind != *kind)
            return invalid_args("items", command,
                                "no menu item " + std::to_string(rid) + " of that kind");
        rids.push_back(rid);
    }
    return rids;
}

// The shape items, remove_at and get answer with: resource id, kind name and the item's id.
Json ref_json(std::uint64_t rid, const MenuEntry& entry) {
    return Json::array({rid, menu_kind_name(entry.kind), entry.id});
}

}  // namespace

// Reads every option before building, so a bad option returns before any entry or toolkit object
// exists; only a failed accelerator or icon, or a full store, ends the build after the entry is
// made, and the entry is then dropped without being stored.
Result<std::uint64_t> MenuPlugin::make_entry(MenuKind kind, const Json& options,
                                             const CommandCall& call, const ShellHandle& shell) {
    const std::string& command = call.command;
    auto id = optional_text_arg(options, command, "id", kMaxIdBytes);
    if (!id) return fail(id.error());
    auto text = optional_text_arg(options, command, "text", kMaxMenuTextBytes);
    if (!text) return fail(text.error());
    auto enabled = optional_flag_arg(options, command, "enabled");
    if (!enabled) return fail(enabled.error());
    auto checked = optional_flag_arg(options, command, "checked");
    if (!checked) return fail(checked.error());
    auto accelerator = optional_text_arg(options, command, "accelerator", 256);
    if (!accelerator) return fail(accelerator.error());

    MenuEntry entry;
    entry.kind = kind;
    // value_or's argument is always evaluated, so the generated counter advances even when the
    // page gives its own id.
    entry.id = id.value().value_or(next_generated_id());
    entry.owner = PageOwner::of(call);
    QString label = QString::fromStdString(text.value().value_or(""));
    const Predefined* predefined = nullptr;
    if (kind == MenuKind::Predefined) {
        // `item` may be a name such as `"Copy"` or an object with one key, e.g. `{"Copy": ...}`,
        // whose key is taken as the name and whose value is ignored.
        const Json* item = options.contains("item") ? &options["item"] : nullptr;
        std::string name;
        if (item && item->is_string()) name = item->get<std::string>();
        if (item && item->is_object() && item->size() == 1) name = item->begin().key();
        predefined = predefined_named(name);
        if (!predefined) {
            return invalid_args("item", command,
                                "expected a predefined item such as `Separator`, "
                                "`Copy`, `Paste`, `CloseWindow` or `Quit`");
        }
        entry.predefined = predefined->name;
        // A page-given text wins, even an empty one; only a missing text falls back to the
        // built-in label.
        if (!text.value()) label = QString::fromUtf8(predefined->text);
    }
    if (entry.is_container()) {
        entry.menu = std::make_unique<QMenu>(label);
    } else {
        entry.action = std::make_unique<QAction>(label);
    }
    // Used for both kinds: containers as well as items have their enabled state set through it.
    QAction* action = entry.as_action();
    action->setEnabled(enabled.value().value_or(true));
    if (kind == MenuKind::Check) {
        action->setCheckable(true);
        action->setChecked(checked.value().value_or(false));
    }
    if (predefined && entry.predefined == "Separator") action->setSeparator(true);
    // An explicit accelerator replaces the predefined default, and an explicit empty string leaves
    // the item with no shortcut at all, e.g. a `Copy` item given `""` loses `Ctrl+C`.
    QString shortcut = accelerator.value()
                           ? QString::fromStdString(*accelerator.value())
                           : QString::fromUtf8(predefined ? predefined->shortcut : "");
    if (!shortcut.isEmpty()) {
        const QKeySequence sequence = key_sequence(shortcut.toStdString());
        if (sequence.isEmpty())
            return invalid_args("accelerator", command, "not a key combination");
        action->setShortcut(sequence);
    }
    // Only Icon items take an icon here; a null icon is the same as none.
    if (kind == MenuKind::Icon && options.contains("icon") && !options["icon"].is_null()) {
        auto icon = images_->icon_from(options["icon"], command, "icon");
        if (!icon) return fail(icon.error());
        action->setIcon(icon.value());
    }
    // Taken before the entry is moved into the store, since the moved-from entry can no longer be
    // asked.
    const bool item = !entry.is_container();
    auto rid = menus_->add(std::move(entry));
    if (!rid) return fail(rid.error());
    if (item) {
        // The action is the connection's context, so the slot goes away with the action; capturing
        // the resource id rather than the entry keeps the closure valid after the store rehashes
        // or drops entries.
        QObject::connect(action, &QAction::triggered, action,
                         [shell, menus = std::weak_ptr<MenuStore>(menus_), rid = rid.value()] {
                             item_triggered(shell, menus, rid);
                         });
    }
    return rid;
}

// Answers [rid, id] for a new entry of the given kind, with any `items` inserted at the start of a
// new Menu or Submenu.
Result<Json> MenuPlugin::create(const CommandCall& call, const ShellHandle& shell) {
    const Json& args = args_object(call);
    auto kind_text = text_arg(args, "new", "kind", 32);
    if (!kind_text) return fail(kind_text.error());
    auto kind = menu_kind_from(kind_text.value());
    if (!kind) {
        return invalid_args(
            "kind", "new",
            "expected `Menu`, `Submenu`, `MenuItem`, `Check`, `Icon` or `Predefined`");
    }
    static const Json no_options = Json::object();
    // Missing or non-object options count as an empty object, so every option takes its default.
    const Json& options =
        args.contains("options") && args["options"].is_object() ? args["options"] : no_options;
    std::vector<std::uint64_t> children;
    const bool container = *kind == MenuKind::Menu || *kind == MenuKind::Submenu;
    // References are checked before the entry is made, so a bad list creates nothing;
    // non-containers ignore `items`.
    if (container && options.contains("items")) {
        auto refs = item_refs(options, "new", *menus_);
        if (!refs) return fail(refs.error());
        children = std::move(refs).value();
    }
    auto rid = make_entry(*kind, options, call, shell);
    if (!rid) return fail(rid.error());
    if (!children.empty()) {
        // A new container is empty, so position 0 puts the children in the order given.
        auto inserted = menus_->insert(rid.value(), 0, children);
        if (!inserted) {
            // A rejected insert removes the half-made menu again, so the failed call leaves no
            // entry behind.
            menus_->remove(rid.value());
            return fail(inserted.error());
        }
    }
    return Json::array({rid.value(), menus_->find(rid.value())->id});
}

Result<Json> MenuPlugin::create_default(const CommandCall& call, const ShellHandle& shell) {
    // Builds File, Edit, View, Window and Help submenus of predefined items; each name makes its
    // own entry, so `CloseWindow` and `Separator` appear as distinct entries in each submenu that
    // lists them.
    const std::vector<std::pair<const char*, std::vector<const char*>>> layout = {
        {"&File", {"CloseWindow", "Quit"}},
        {"&Edit", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "SelectAll"}},
        {"&View", {"Fullscreen"}},
        {"&Window", {"Minimize", "Maximize", "Separator", "CloseWindow"}},
        {"&Help", {"About"}},
    };
    std::vector<std::uint64_t> submenus;
    for (const auto& [title, names] : layout) {
        std::vector<std::uint64_t> items;
        for (const char* name : names) {
            // Every entry made here belongs to the calling page and is released with it.
            auto item = make_entry(MenuKind::Predefined, Json{{"item", name}}, call, shell);
            if (!item) return fail(item.error());
            items.push_back(item.value());
        }
        auto submenu = make_entry(MenuKind::Submenu, Json{{"text", title}}, call, shell);
        if (!submenu) return fail(submenu.error());
        auto inserted = menus_->insert(submenu.value(), 0, items);
        if (!inserted) return fail(inserted.error());
        submenus.push_back(submenu.value());
    }
    // The outer Menu holding the five submenus, answered as [rid, id] like new.
    auto menu = make_entry(MenuKind::Menu, Json::object(), call, shell);
    if (!menu) return fail(menu.error());
    auto inserted = menus_->insert(menu.value(), 0, submenus);
    if (!inserted) return fail(inserted.error());
    return Json::array({menu.value(), menus_->find(menu.value())->id});
}

Result<Json> MenuPlugin::popup(const CommandCall& call, const ShellHandle& shell) {
    const Json& args = args_object(call);
    auto rid = id_arg(args, "popup", "rid");
    if (!rid) return fail(rid.error());
    MenuEntry* entry = menus_->find(rid.value());
    // Any container can pop up, a Submenu as well as a Menu.
    if (!entry || !entry->is_container())
        return fail("menu id " + std::to_string(rid.value()) + " is invalid");
    auto label = optional_text_arg(args, "popup", "window", kMaxIdBytes);
    if (!label) return fail(label.error());
    App* app = qt_app(shell);
    // Without a `window` argument the menu opens in the window that sent the call.
    WebWindow* window = app ? app->find_window(label.value().value_or(call.window_label)) : nullptr;
    if (!window) return fail("window not found");
    // With no `at`, the menu opens where the cursor is.
    QPoint global = QCursor::pos();
    if (args.contains("at") && !args["at"].is_null()) {
        const Json& at = args["at"];
        auto x = coordinate_arg(at, "popup", "x");
        if (!x) return fail(x.error());
        auto y = coordinate_arg(at, "popup", "y");
        if (!y) return fail(y.error());
        // Physical coordinates are divided by the window's pixel ratio to get logical ones, e.g. x
        // 300 at ratio 1.5 becomes 200, then mapped from the window to the screen.
        const bool physical = at.contains("type") && at["type"] == "Physical";
        const double scale = physical ? window->devicePixelRatioF() : 1.0;
        global = window->mapToGlobal(
            QPoint(static_cast<int>(x.value() / scale), static_cast<int>(y.value() / scale)));
    }
    // Recorded on the menu so acting_window can later find which window a click in this popup
    // should act on.
    entry->menu->setProperty(kPopupWindow, QString::fromStdString(window->label()));
    // popup does not wait for a choice; the call answers at once and clicks arrive later through
    // item_triggered.
    entry->menu->popup(global);
    return Json(nullptr);
}

// The menu's items become a bar at the top of the window; later changes to the menu show there
// too.
Result<Json> MenuPlugin::set_as_window_menu(const CommandCall& call, const ShellHandle& shell) {
    const Json& args = args_object(call);
    auto rid = id_arg(args, call.command, "rid");
    if (!rid) return fail(rid.error());
    // Only a top-level Menu can become a bar; a Submenu fails the kind check.
    auto found = menus_->find(rid.value(), MenuKind::Menu);
    if (!found) return fail(found.error());
    auto label = optional_text_arg(args, call.command, "window", kMaxIdBytes);
    if (!label) return fail(label.error());
    App* app = qt_app(shell);
    WebWindow* window = app ? app->find_window(label.value().value_or(call.window_label)) : nullptr;
    if (!window) return fail("window not found");
    MenuEntry& menu = *found.value();
    // A new bar each time, filled from the menu's current children, so setting the same menu on
    // several windows gives each its own bar.
    auto bar = std::make_unique<QMenuBar>(window);
    // Every child was resolved by item_refs when it was inserted, and removal cuts it out of its
    // menus, so the lookup is not null here.
    for (std::uint64_t child : menu.children) bar->addAction(menus_->find(child)->as_action());
    // Bars already deleted, such as when a window replaced or dropped its bar, are pruned before
    // the new one is recorded.
    std::erase_if(menu.bars, [](const QPointer<QMenuBar>& held) { return held.isNull(); });
    // Recorded so MenuStore::insert, detach and remove_all mirror later changes onto this bar.
    menu.bars.emplace_back(bar.get());
    window->set_menu_bar(std::move(bar));
    return Json(nullptr);
}

// Answers false for commands not in the set, leaving them to other plugins; for every listed
// command the result, error or value, is settled through the responder and true is returned.
bool MenuPlugin::handle(CommandCall& call, const ShellHandle& shell) {
    static const std::set<std::string, std::less<>> commands = {"append",
                                                                "create_default",
                                                                "get",
                                                                "insert",
                                                                "is_checked",
                                                                "is_enabled",
                                                                "items",
                                                                "new",
                                                                "popup",
                                                                "prepend",
                                                                "remove",
                                                                "remove_at",
                                                                "set_accelerator",
                                                                "set_as_app_menu",
                                                                "set_as_help_menu_for_nsapp",
                                                                "set_as_window_menu",
                                                                "set_as_windows_menu_for_nsapp",
                                                                "set_checked",
                                                                "set_enabled",
                                                                "set_icon",
                                                                "set_text",
                                                                "text"};
    const std::string& command = call.command;
    if (!commands.contains(command)) return false;
    auto result = [&]() -> Result<Json> {
        if (command == "new") return create(call, shell);
        if (command == "create_default") return create_default(call, shell);
        if (command == "popup") return popup(call, shell);
        if (command == "set_as_app_menu") return fail(kNoMenuBar);
        if (command == "set_as_window_menu") return set_as_window_menu(call, shell);
        if (command == "set_as_help_menu_for_nsapp" || command == "set_as_windows_menu_for_nsapp")
            return fail(kMacOnly);

        // Every command below needs the entry's resource id and kind, and the kind must match the
        // entry's own kind.
        const Json& args = args_object(call);
        auto rid = id_arg(args, command, "rid");
        if (!rid) return fail(rid.error());
        auto kind_text = text_arg(args, command, "kind", 32);
        if (!kind_text) return fail(kind_text.error());
        auto kind = menu_kind_from(kind_text.value());
        if (!kind) return invalid_args("kind", command, "not a menu kind");
        auto found = menus_->find(rid.value(), *kind);
        if (!found) return fail(found.error());
        MenuEntry& entry = *found.value();
        QAction* action = entry.as_action();

        if (command == "append" || command == "prepend" || command == "insert") {
            if (!entry.is_container()) return invalid_args("rid", command, "expected a menu");
            auto refs = item_refs(args, command, *menus_);
            if (!refs) return fail(refs.error());
            // Prepend inserts at 0, append at the current end; insert takes `position`, bounded by
            // the current child count.
            std::size_t position = command == "prepend" ? 0 : entry.children.size();
            if (command == "insert") {
                auto at = index_arg(args, command, "position", entry.children.size());
                if (!at) return fail(at.error());
                position = at.value();
            }
            auto inserted = menus_->insert(rid.value(), position, refs.value());
            if (!inserted) return fail(inserted.error());
            return Json(nullptr);
        }
        if (command == "items" || command == "remove" || command == "remove_at" ||
            command == "get") {
            if (!entry.is_container()) return invalid_args("rid", command, "expected a menu");
        }
        if (command == "items") {
            Json list = Json::array();
            for (std::uint64_t child : entry.children)
                list.push_back(ref_json(child, *menus_->find(child)));
            return list;
        }
        if (command == "remove") {
            // A single item is wrapped as a one-element `items` list to reuse item_refs; any
            // reference error is reported under `item`.
            const Json item = args.contains("item") ? args["item"] : Json();
            auto refs = item_refs(Json{{"items", Json::array({item})}}, command, *menus_);
            if (!refs)
                return invalid_args("item", command, "expected an [id, kind] pair of an item");
            // Only takes the item out of this menu; the entry itself stays open and can be
            // inserted again.
            if (!menus_->detach(rid.value(), refs.value().front()))
                return fail("the item is not in this menu");
            return Json(nullptr);
        }
        if (command == "remove_at") {
            // An empty menu answers null rather than an error, since no position can be valid.
            if (entry.children.empty()) return Json(nullptr);
            auto at = index_arg(args, command, "position", entry.children.size() - 1);
            if (!at) return fail(at.error());
            const std::uint64_t child = entry.children[at.value()];
            // Built before detaching so the answer describes the item just taken out.
            Json removed = ref_json(child, *menus_->find(child));
            menus_->detach(rid.value(), child);
            return removed;
        }
        if (command == "get") {
            auto id = text_arg(args, command, "id", kMaxIdBytes);
            if (!id) return fail(id.error());
            // Searches this menu's children first, then its submenus in order, and answers null
            // when no entry has the id.
            auto child = menus_->find_by_id(rid.value(), id.value());
            if (!child) return Json(nullptr);
            return ref_json(*child, *menus_->find(*child));
        }
        if (command == "text") return Json(action->text().toStdString());
        if (command == "is_enabled") return Json(action->isEnabled());
        if (command == "is_checked" || command == "set_checked") {
            // The kind given must already match the entry, so this rejects the call for any entry
            // that is not a Check item.
            if (entry.kind != MenuKind::Check)
                return invalid_args("kind", command, "expected a check item");
            if (command == "is_checked") return Json(action->isChecked());
            auto checked = flag_arg(args, command, "checked");
            if (!checked) return fail(checked.error());
            action->setChecked(checked.value());
            return Json(nullptr);
        }
        if (command == "set_text") {
            auto text = text_arg(args, command, "text", kMaxMenuTextBytes);
            if (!text) return fail(text.error());
            action->setText(QString::fromStdString(text.value()));
            return Json(nullptr);
        }
        if (command == "set_enabled") {
            auto enabled = flag_arg(args, command, "enabled");
            if (!enabled) return fail(enabled.error());
            action->setEnabled(enabled.value());
            return Json(nullptr);
        }
        if (command == "set_accelerator") {
            if (entry.is_container())
                return invalid_args("kind", command, "menus have no accelerator");
            auto accelerator = optional_text_arg(args, command, "accelerator", 256);
            if (!accelerator) return fail(accelerator.error());
            // A missing or null accelerator, or an empty string, leaves this sequence empty and so
            // clears the shortcut.
            QKeySequence sequence;
            if (accelerator.value()) {
                sequence = key_sequence(*accelerator.value());
                if (sequence.isEmpty() && !accelerator.value()->empty())
                    return invalid_args("accelerator", command, "not a key combination");
            }
            action->setShortcut(sequence);
            return Json(nullptr);
        }
        // set_icon
        if (entry.kind != MenuKind::Icon)
            return invalid_args("kind", command, "expected an icon item");
        // Any command still not matched is set_icon, since every other listed command returned
        // above; a missing or null icon clears it.
        if (!args.contains("icon") || args["icon"].is_null()) {
            action->setIcon(QIcon());
            return Json(nullptr);
        }
        auto icon = images_->icon_from(args["icon"], command, "icon");
        if (!icon) return fail(icon.error());
        action->setIcon(icon.value());
        return Json(nullptr);
    }();
    call.responder.settle(std::move(result));
    return true;
}

}  // namespace kovala_framework
