#pragma once
#include <memory>

#include "framework/core/plugin.h"
#include "framework/core/resource_owner.h"
#include "framework/qt/builtin/image_store.h"
#include "framework/qt/builtin/menu_store.h"

namespace kovala_framework {

class PageTrayIcons;

// Tray icons a page makes, over StatusNotifierItem like the application's own icon. Clicks reach
// the page that made the icon as the event kTrayEvent.
class TrayPlugin : public Plugin, public ResourceOwner {
  public:
    static constexpr char kTrayEvent[] = "kovala:tray-event";

    TrayPlugin(std::shared_ptr<MenuStore> menus, std::shared_ptr<ImageStore> images);
    ~TrayPlugin() override;
    std::string name() const override { return "tray"; }
    bool handle(CommandCall& call, const ShellHandle& shell) override;
    bool close_resource(std::uint64_t rid) override;
    void release_page_resources(std::string_view window,
                                std::optional<std::uint64_t> kept) override;

  private:
    std::shared_ptr<PageTrayIcons> icons_;
    std::shared_ptr<MenuStore> menus_;
    std::shared_ptr<ImageStore> images_;
};

}  // namespace kovala_framework
