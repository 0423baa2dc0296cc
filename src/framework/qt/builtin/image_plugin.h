#pragma once
#include <memory>

#include "framework/core/plugin.h"
#include "framework/core/resource_owner.h"
#include "framework/qt/builtin/image_store.h"

namespace kovala_framework {

// Images for the page: made from RGBA pixels, or decoded from bytes or a file, kept until closed.
class ImagePlugin : public Plugin, public ResourceOwner {
  public:
    explicit ImagePlugin(std::shared_ptr<ImageStore> store) : store_(std::move(store)) {}
    std::string name() const override { return "image"; }
    Result<void> initialize(const ShellHandle& shell) override;
    bool handle(CommandCall& call, const ShellHandle& shell) override;
    bool close_resource(std::uint64_t rid) override { return store_->remove(rid); }
    void release_page_resources(std::string_view window,
                                std::optional<std::uint64_t> kept) override {
        store_->release(window, kept);
    }

  private:
    std::shared_ptr<ImageStore> store_;
};

}  // namespace kovala_framework
