#pragma once
// Permission tables: the named units from which command access is granted.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/json.h"

namespace kovala_framework {

// The reserved table key under which the application's own permissions live.
inline constexpr std::string_view kAppPermissionTableKey = "__app__";

struct PermissionScope {
    std::optional<std::vector<Json>> allow;
    std::optional<std::vector<Json>> deny;
};

struct CommandPermission {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    PermissionScope scope;
    std::optional<std::vector<std::string>> platforms;
};

// A member is a permission identifier of the set's own table, or "<table key>:<set>" for the set
// of another table.
struct CommandPermissionSet {
    std::string identifier;
    std::vector<std::string> members;
};

struct PluginPermissionTable {
    std::optional<CommandPermissionSet> default_set;
    std::map<std::string, CommandPermission, std::less<>> permissions;
    std::map<std::string, CommandPermissionSet, std::less<>> extra_sets;
    std::optional<Json> scope_schema;
};

using PermissionTables = std::map<std::string, PluginPermissionTable, std::less<>>;

}  // namespace kovala_framework
