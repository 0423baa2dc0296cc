#pragma once
// Decides whether a page may call a command: the grants are looked up by the exact command key
// and filtered by the calling page and window. Read-only after construction, so any thread may
// ask.
#include <optional>
#include <string_view>
#include <vector>

#include "framework/access/command_grant.h"
#include "framework/access/permission.h"
#include "framework/core/command.h"
#include "framework/core/result.h"

namespace kovala_framework {

class AccessAuthority {
  public:
    AccessAuthority(PermissionTables tables, GrantTable grants);

    // The grants of `key` that cover this caller, copied; none when nothing covers it.
    std::optional<std::vector<CommandGrant>> find_grants(std::string_view key,
                                                         std::string_view window_label,
                                                         std::string_view webview_label,
                                                         const CallOrigin& origin) const;

    // The whole decision for one call: the scopes named by the covering grants, or the refusal
    // "Command <key> not allowed by ACL".
    Result<std::vector<GrantScope>> check(std::string_view key, std::string_view window_label,
                                          std::string_view webview_label,
                                          const CallOrigin& origin) const;

    const PermissionTables& tables() const { return tables_; }
    const GrantTable& grants() const { return grants_; }

  private:
    PermissionTables tables_;
    GrantTable grants_;
};

}  // namespace kovala_framework
