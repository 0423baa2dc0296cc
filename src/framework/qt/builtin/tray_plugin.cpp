/*
 * Keeps every page's tray icons in a PageTrayIcons map from resource id to PageTray. The map is
 * shared through icons_ with a MenuStore listener, so a menu about to be destroyed is first taken
 * off any icon that shows it. handle parses the arguments, applies them to the QSystemTrayIcon and
 * settles the call. new builds an icon, wires its activation to kTrayEvent for the owning window,
 * and stores it under a fresh resource id. An icon goes when its entry is erased: by rid through
 * close_resource, by text id, or when its owner's documents are released.
 */
#include "framework/qt/builtin/tray_plugin.h"

#include <QCursor>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <map>
#include <set>

#include "framework/core/invalid_args.h"
#include "framework/pageapi/page_args.h"
#include "framework/qt/builtin/page_resource_ids.h"
#include "framework/qt/builtin/webview_plugin.h"

namespace kovala_framework {

namespace {

// The cap is compared with trays.size(), which counts the icons of all pages together.
constexpr std::size_t kMaxTrayIcons = 16;
// These texts answer commands this platform cannot honour, and the calls fail with them.
constexpr char kNoTitle[] =
    "tray icons on this platform show no title next to the icon; use the tooltip";
constexpr char kNoTemplate[] = "template icons exist only on macOS";
constexpr char kNoTempDir[] =
    "tray icons on this platform travel over D-Bus and need no temporary folder";

// This is the application's default window icon, used when a page names none; with no default set,
// it is an empty QIcon. Each row is width * 4 bytes of RGBA.
QIcon fallback_icon(const AppContext& context) {
    if (!context.default_window_icon) return {};
    const IconImage& image = *context.default_window_icon;
    const QImage pixels(image.rgba.data(), static_cast<int>(image.width),
                        static_cast<int>(image.height), static_cast<int>(image.width * 4),
                        QImage::Format_RGBA8888);
    // A QImage built over a data pointer does not own the bytes, so copy() gives the pixmap pixels
    // of its own.
    return QIcon(QPixmap::fromImage(pixels.copy()));
}

}  // namespace

// Holds one icon: the text id that by_id searches, the owner that release_page_resources matches,
// and the icon, which the entry owns. The menu is a QPointer, so it reads as null once its QMenu
// is gone.
struct PageTray {
    std::string id;
    PageOwner owner;
    std::unique_ptr<QSystemTrayIcon> icon;
    QPointer<QMenu> menu;
    // When true, a left click (Trigger) pops up the menu; new defaults it to true.
    bool menu_on_left_click = true;
};

class PageTrayIcons {
  public:
    std::map<std::uint64_t, PageTray> trays;

    // A linear scan over at most kMaxTrayIcons entries. new refuses a duplicate text id, so the
    // first match is the only one.
    std::optional<std::uint64_t> by_id(const std::string& id) const {
        for (const auto& [rid, tray] : trays) {
            if (tray.id == id) return rid;
        }
        return std::nullopt;
    }
};

TrayPlugin::TrayPlugin(std::shared_ptr<MenuStore> menus, std::shared_ptr<ImageStore> images)
    : icons_(std::make_shared<PageTrayIcons>()) {
    // The listener holds only a weak pointer, so once the plugin is gone it finds nothing and
    // returns. Otherwise, every icon showing the removed menu drops it before the QMenu is
    // destroyed.
    menus->on_menu_removed([weak = std::weak_ptr<PageTrayIcons>(icons_)](QMenu* menu) {
        auto icons = weak.lock();
        if (!icons) return;
        for (auto& [rid, tray] : icons->trays) {
            if (tray.menu == menu) {
                tray.icon->setContextMenu(nullptr);
                tray.menu = nullptr;
            }
        }
    });
    // menus is moved only now because it is used above to register the listener.
    menus_ = std::move(menus);
    images_ = std::move(images);
}

TrayPlugin::~TrayPlugin() = default;

bool TrayPlugin::close_resource(std::uint64_t rid) {
    // Erasing the entry destroys the icon. The call answers false for a rid this plugin does not
    // hold, so the resources plugin can ask the next owner.
    return icons_->trays.erase(rid) > 0;
}

void TrayPlugin::release_page_resources(std::string_view window,
                                        std::optional<std::uint64_t> kept) {
    // Drops the icons of the window's documents, except the kept one, as PageOwner::released_by
    // decides.
    std::erase_if(icons_->trays,
                  [&](const auto& held) { return held.second.owner.released_by(window, kept); });
}

namespace {

// A menu reference [id, "Menu" | "Submenu"], or null for none.
Result<QMenu*> menu_from(const Json& value, std::string_view command, MenuStore& menus) {
    // null means no menu, and set_menu relies on that to clear one.
    if (value.is_null()) return static_cast<QMenu*>(nullptr);
    if (!value.is_array() || value.size() < 2 || !value[0].is_number_unsigned() ||
        !value[1].is_string())
        return invalid_args("menu", command, "expected an [id, kind] pair of a menu");
    MenuEntry* entry = menus.find(value[0].get<std::uint64_t>());
    // The kind text must equal the entry's kind name, so a Menu id sent as Submenu is refused.
    // Items are never accepted as menus.
    if (!entry || !entry->is_container() ||
        menu_kind_name(entry->kind) != value[1].get<std::string>())
        return invalid_args("menu", command, "no menu with that id");
    return entry->menu.get();
}

}  // namespace

bool TrayPlugin::handle(CommandCall& call, const ShellHandle& shell) {
    static const std::set<std::string, std::less<>> commands = {"get_by_id",
                                                                "new",
                                                                "remove_by_id",
                                                                "set_icon",
                                                                "set_icon_as_template",
                                                                "set_icon_with_as_template",
                                                                "set_menu",
                                                                "set_show_menu_on_left_click",
                                                                "set_temp_dir_path",
                                                                "set_title",
                                                                "set_tooltip",
                                                                "set_visible"};
    const std::string& command = call.command;
    if (!commands.contains(command)) return false;
    const Json& args = args_object(call);
    auto& trays = icons_->trays;

    // Every branch returns a Result, so argument errors and refusals all reach the single settle
    // below.
    auto result = [&]() -> Result<Json> {
        if (command == "new") {
            static const Json none = Json::object();
            // When options is absent or is not an object, it reads as empty, and every option
            // takes its default.
            const Json& options =
                args.contains("options") && args["options"].is_object() ? args["options"] : none;
            auto id = optional_text_arg(options, command, "id", kMaxIdBytes);
            if (!id) return fail(id.error());
            // A given id must follow the window label rules.
            if (id.value() && !is_valid_window_label(*id.value()))
                return invalid_args("id", command,
                                    "tray ids may hold letters, digits, `-`, `/`, `:` and `_`");
            auto tooltip = optional_text_arg(options, command, "tooltip");
            if (!tooltip) return fail(tooltip.error());
            auto left_click = optional_flag_arg(options, command, "menuOnLeftClick");
            if (!left_click) return fail(left_click.error());
            // The cap is checked after argument parsing, so malformed arguments report their own
            // error first.
            if (trays.size() >= kMaxTrayIcons)
                return fail("a page may show at most " + std::to_string(kMaxTrayIcons) +
                            " tray icons");
            // The rid is taken first because the default text id is built from it; the first rid,
            // 4294967296, gives "tray-4294967296". A rid taken by a call that then fails is not
            // handed out again.
            const std::uint64_t rid = next_page_resource_id();
            const std::string tray_id = id.value().value_or("tray-" + std::to_string(rid));
            // A duplicate id is refused, whether the page gave it or it was generated.
            if (icons_->by_id(tray_id))
                return fail("a tray icon with id `" + tray_id + "` already exists");
            // The default icon is used unless options.icon is present and not null.
            QIcon icon = fallback_icon(shell->context());
            if (options.contains("icon") && !options["icon"].is_null()) {
                auto chosen = images_->icon_from(options["icon"], command, "icon");
                if (!chosen) return fail(chosen.error());
                icon = chosen.value();
            }
            QMenu* menu = nullptr;
            // A null menu is accepted and means none.
            if (options.contains("menu")) {
                auto found = menu_from(options["menu"], command, *menus_);
                if (!found) return fail(found.error());
                menu = found.value();
            }
            PageTray tray;
            tray.id = tray_id;
            tray.owner = PageOwner::of(call);
            tray.menu_on_left_click = left_click.value().value_or(true);
            // Every argument has been checked before the QSystemTrayIcon exists, so a failed new
            // leaves nothing behind.
            tray.icon = std::make_unique<QSystemTrayIcon>(icon);
            tray.icon->setToolTip(QString::fromStdString(tooltip.value().value_or("")));
            tray.menu = menu;
            if (menu) tray.icon->setContextMenu(menu);
            QSystemTrayIcon* raw = tray.icon.get();
            // With raw as the context object, the connection ends when the icon is destroyed. The
            // lambda looks up rid on each activation instead of holding the PageTray, which is
            // moved into the map and may later be erased.
            QObject::connect(
                raw, &QSystemTrayIcon::activated, raw,
                [this, shell, rid](QSystemTrayIcon::ActivationReason reason) {
                    auto it = icons_->trays.find(rid);
                    if (it == icons_->trays.end()) return;
                    PageTray& self = it->second;
                    // Qt's Context reason is reported as RightClick, and Trigger and any other
                    // reason as Click.
                    const char* kind = reason == QSystemTrayIcon::DoubleClick   ? "DoubleClick"
                                       : reason == QSystemTrayIcon::MiddleClick ? "MiddleClick"
                                       : reason == QSystemTrayIcon::Context     ? "RightClick"
                                                                                : "Click";
                    // Only a left click pops the menu up here; the right-click menu comes from
                    // setContextMenu.
                    if (reason == QSystemTrayIcon::Trigger && self.menu_on_left_click && self.menu)
                        self.menu->popup(QCursor::pos());
                    // The event is addressed to the owner's window only.
                    shell->emit_event(kTrayEvent, {{"id", self.id}, {"type", kind}},
                                      self.owner.window);
                });
            tray.icon->show();
            trays.emplace(rid, std::move(tray));
            // Answers [rid, id], so the page learns the generated id too.
            return Json::array({rid, tray_id});
        }
        if (command == "get_by_id" || command == "remove_by_id") {
            auto id = text_arg(args, command, "id", kMaxIdBytes);
            if (!id) return fail(id.error());
            auto rid = icons_->by_id(id.value());
            // get_by_id answers null for an unknown id, while remove_by_id fails.
            if (command == "get_by_id") return rid ? Json(*rid) : Json(nullptr);
            if (!rid) return fail("no tray icon with id `" + id.value() + "`");
            trays.erase(*rid);
            return Json(nullptr);
        }
        // These two fail before any rid is read, whatever arguments they carry.
        if (command == "set_temp_dir_path") return fail(kNoTempDir);
        if (command == "set_icon_as_template") return fail(kNoTemplate);

        // Each command left acts on one icon, which is named by its rid.
        auto rid = id_arg(args, command, "rid");
        if (!rid) return fail(rid.error());
        auto it = trays.find(rid.value());
        if (it == trays.end())
            return fail("tray icon id " + std::to_string(rid.value()) + " is invalid");
        PageTray& tray = it->second;
        if (command == "set_icon" || command == "set_icon_with_as_template") {
            if (command == "set_icon_with_as_template") {
                auto as_template = optional_flag_arg(args, command, "asTemplate");
                if (!as_template) return fail(as_template.error());
                if (as_template.value().value_or(false)) return fail(kNoTemplate);
            }
            // A missing or null icon restores the default window icon.
            if (!args.contains("icon") || args["icon"].is_null()) {
                tray.icon->setIcon(fallback_icon(shell->context()));
                return Json(nullptr);
            }
            auto icon = images_->icon_from(args["icon"], command, "icon");
            if (!icon) return fail(icon.error());
            tray.icon->setIcon(icon.value());
            return Json(nullptr);
        }
        if (command == "set_menu") {
            // A missing menu key reads as null, which clears the menu.
            auto menu = menu_from(args.contains("menu") ? args["menu"] : Json(), command, *menus_);
            if (!menu) return fail(menu.error());
            tray.menu = menu.value();
            tray.icon->setContextMenu(menu.value());
            return Json(nullptr);
        }
        if (command == "set_tooltip") {
            auto tooltip = optional_text_arg(args, command, "tooltip");
            if (!tooltip) return fail(tooltip.error());
            tray.icon->setToolTip(QString::fromStdString(tooltip.value().value_or("")));
            return Json(nullptr);
        }
        if (command == "set_title") {
            // The title is still validated, so a bad argument reports its own error before the
            // platform refusal.
            auto title = optional_text_arg(args, command, "title");
            if (!title) return fail(title.error());
            return fail(kNoTitle);
        }
        if (command == "set_visible") {
            // visible is required here, unlike new's optional flags.
            auto visible = flag_arg(args, command, "visible");
            if (!visible) return fail(visible.error());
            tray.icon->setVisible(visible.value());
            return Json(nullptr);
        }
        // set_show_menu_on_left_click
        auto on_left = flag_arg(args, command, "onLeft");
        // onLeft is required. The activation lambda reads it at click time, so the change applies
        // to the next left click.
        if (!on_left) return fail(on_left.error());
        tray.menu_on_left_click = on_left.value();
        return Json(nullptr);
    }();
    call.responder.settle(std::move(result));
    return true;
}

}  // namespace kovala_framework
