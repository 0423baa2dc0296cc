#pragma once
#include <memory>

#include "framework/core/plugin.h"
#include "framework/core/resource_owner.h"
#include "framework/qt/builtin/image_store.h"
#include "framework/qt/builtin/menu_store.h"

namespace kovala_framework {

// Menus for the page: build and change menus, submenus and items, pop a menu up in a window.
// A click on an item reaches the page that made it as the event kMenuEvent with the item's id.
class MenuPlugin : public Plugin, public ResourceOwner {
  public:
    static constexpr char kMenuEvent[] = "kovala:menu-event";

    MenuPlugin(std::shared_ptr<MenuStore> menus, std::shared_ptr<ImageStore> images)
        : menus_(std::move(menus)), images_(std::move(images)) {}
    std::string name() const override { return "menu"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;
    bool close_resource(std::uint64_t rid) override { return menus_->remove(rid); }
    void release_page_resources(std::string_view window,
                                std::optional<std::uint64_t> kept) override {
        menus_->release(window, kept);
    }

  private:
    Result<Json> create(const CommandCall& call, const ShellHandle& shell);
    Result<std::uint64_t> make_entry(MenuKind kind, const Json& options, const CommandCall& call,
                                     const ShellHandle& shell);
    Result<Json> create_default(const CommandCall& call, const ShellHandle& shell);
    Result<Json> popup(const CommandCall& call, const ShellHandle& shell);
    Result<Json> set_as_window_menu(const CommandCall& call, const ShellHandle& shell);

    std::shared_ptr<MenuStore> menus_;
    std::shared_ptr<ImageStore> images_;
};

}  // namespace kovala_framework
