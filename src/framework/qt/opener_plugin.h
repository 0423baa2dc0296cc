#pragma once
// Opens links in the user's default browser. Which URLs may open is decided by the URL scopes
// of the grants that allowed the call.
#include <functional>

#include "framework/core/plugin.h"

namespace kovala_framework {

class OpenerPlugin : public Plugin {
  public:
    // The default opener hands the URL to the desktop's default application.
    using UrlOpener = std::function<bool(const std::string& url)>;
    OpenerPlugin();
    explicit OpenerPlugin(UrlOpener opener) : opener_(std::move(opener)) {}

    std::string name() const override { return "opener"; }
    std::optional<std::string> page_script() const override;
    bool handle(CommandCall& call, const ShellHandle& shell) override;

  private:
    UrlOpener opener_;
};

// Deny entries first, a match refusing; then the URL must match an allow entry.
bool url_allowed_by_scopes(const std::vector<GrantScope>& scopes, const std::string& url);

}  // namespace kovala_framework
