#pragma once
// Decides whether a page may call a command: the grants are looked up by the exact command key
// and filtered by the calling page and window. Read-only after construction, so any thread may
// ask.
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/access/command_grant.h"
#include "framework/access/permission.h"
#include "framework/core/command.h"
#include "framework/core/result.h"

namespace kovala_framework {

class AccessAuthority {
  public:
    AccessAuthority(PermissionTables tables, GrantTable grants);
    // The lookup index points into the grant table: the authority stays where it was made.
    AccessAuthority(const AccessAuthority&) = delete;
    AccessAuthority& operator=(const AccessAuthority&) = delete;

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
    using GrantList = std::vector<CommandGrant>;
    using Index = std::unordered_map<std::string_view, const GrantList*>;
    static Index index_of(const std::map<std::string, GrantList, std::less<>>& map);

    PermissionTables tables_;
    GrantTable grants_;
    // Hashed views of the sorted maps' keys: a call costs one hash instead of a tree walk.
    Index allowed_index_;
    Index denied_index_;
};

}  // namespace kovala_framework
