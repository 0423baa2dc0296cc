#!/usr/bin/python3
"""Turns the application configuration, the capability file and the permission tables into C++
constant data for build_app_context: settings, package identity, the permission tables and the
resolved grant table. Fails (exit status 1, a message on stderr) when the data is inconsistent."""

import argparse
import base64
import binascii
import glob
import json
import os
import re
import sys

APP_TABLE_KEY = "__app__"
PLUGIN_PREFIX = "plugin:"


class ConfigError(Exception):
    pass


def cpp_str(text):
    """A C++ string literal holding the UTF-8 bytes of `text`."""
    out = ['"']
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F and ch != "?":  # "?" avoids trigraph look-alikes
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    out.append('"')
    return "".join(out)


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise ConfigError(f"{path}: {e}")


def substitute(value, settings, where):
    """Replaces ${NAME} with the build setting NAME everywhere inside `value`."""
    if isinstance(value, str):
        def repl(m):
            if m.group(1) not in settings:
                raise ConfigError(f"{where}: unknown build setting ${{{m.group(1)}}}")
            return settings[m.group(1)]
        return re.sub(r"\$\{([A-Z0-9_]+)\}", repl, value)
    if isinstance(value, list):
        return [substitute(v, settings, where) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v, settings, where) for k, v in value.items()}
    return value


def identifier_for(prefix, command):
    return prefix + "-" + command.replace("_", "-")


def byte_order(text):
    return text.encode("utf-8")


# ---------------------------------------------------------------------------------------------
# Permission tables

def load_tables(permissions_dir):
    tables = {}
    files = sorted(glob.glob(os.path.join(permissions_dir, "*.json")))
    if not files:
        raise ConfigError(f"{permissions_dir}: no permission tables")
    for path in files:
        data = load_json(path)
        key = data.get("key")
        if not isinstance(key, str) or not key:
            raise ConfigError(f"{path}: missing table key")
        if key in tables:
            raise ConfigError(f"{path}: table {key} defined twice")
        unknown = set(data) - {"key", "commands", "permissions", "default"}
        if unknown:
            raise ConfigError(f"{path}: unknown fields {sorted(unknown)}")
        commands = data.get("commands", [])
        if commands != sorted(set(commands), key=byte_order):
            raise ConfigError(f"{path}: commands must be unique and in ascending order")
        permissions = {}
        for command in commands:
            for prefix, allowed, denied in (("allow", [command], []), ("deny", [], [command])):
                ident = identifier_for(prefix, command)
                if ident in permissions:
                    raise ConfigError(f"{path}: permission {ident} defined twice")
                permissions[ident] = {"identifier": ident, "allowed": allowed,
                                      "denied": denied, "scope": None}
        for entry in data.get("permissions", []):
            ident = entry.get("identifier")
            if not ident or ident in permissions:
                raise ConfigError(f"{path}: permission {ident!r} missing or defined twice")
            unknown = set(entry) - {"identifier", "allow", "deny", "scope"}
            if unknown:
                raise ConfigError(f"{path}: permission {ident}: unknown fields {sorted(unknown)}")
            scope = entry.get("scope")
            if scope is not None:
                if set(scope) - {"allow", "deny"} or not scope:
                    raise ConfigError(f"{path}: permission {ident}: bad scope")
            for name in entry.get("allow", []) + entry.get("deny", []):
                if commands and name not in commands:
                    raise ConfigError(f"{path}: permission {ident} names unknown command {name}")
            permissions[ident] = {"identifier": ident, "allowed": list(entry.get("allow", [])),
                                  "denied": list(entry.get("deny", [])), "scope": scope}
        default = data.get("default")
        tables[key] = {"key": key, "path": path, "commands": commands,
                       "permissions": permissions, "default": default}
    if APP_TABLE_KEY not in tables:
        raise ConfigError(f"no table for the application's own commands ({APP_TABLE_KEY})")
    for table in tables.values():
        for member in table["default"] or []:
            if ":" in member:
                owner, _, set_name = member.rpartition(":")
                if owner not in tables:
                    raise ConfigError(f"{table['path']}: set member {member}: no table {owner}")
                if set_name != "default" or tables[owner]["default"] is None:
                    raise ConfigError(f"{table['path']}: set member {member}: no such set")
            else:
                perm = table["permissions"].get(member)
                if perm is None:
                    raise ConfigError(f"{table['path']}: set member {member} is not a permission")
                if perm["denied"]:
                    raise ConfigError(f"{table['path']}: set member {member} denies commands")
    return tables


# ---------------------------------------------------------------------------------------------
# Capability resolution: sets stand for their members, permissions for their commands and scope

def resolve_entry(tables, reference, stack):
    """Yields (table key, permission) for everything `reference` stands for."""
    if ":" in reference:
        owner, _, name = reference.rpartition(":")
    else:
        owner, name = APP_TABLE_KEY, reference
    table = tables.get(owner)
    if table is None:
        raise ConfigError(f"capability: {reference}: no table {owner}")
    if name == "default" and table["default"] is not None:
        marker = owner + ":default"
        if marker in stack:
            raise ConfigError(f"capability: set {marker} contains itself")
        for member in table["default"]:
            qualified = member if ":" in member else owner + ":" + member
            yield from resolve_entry(tables, qualified, stack + [marker])
        return
    perm = table["permissions"].get(name)
    if perm is None:
        raise ConfigError(f"capability: {reference}: no such permission or set")
    yield owner, perm


def command_key(table_key, command):
    if table_key == APP_TABLE_KEY:
        return command
    plugin = table_key[len("core:"):] if table_key.startswith("core:") else table_key
    return f"{PLUGIN_PREFIX}{plugin}|{command}"


def resolve_capability(tables, capability):
    """Returns (allowed keys -> scope index or None, denied keys, scopes list)."""
    if not capability.get("windows") and not capability.get("webviews"):
        raise ConfigError("capability: no window or web-view patterns")
    if not capability.get("local") and not capability.get("remote", {}).get("urls"):
        raise ConfigError("capability: no page context")
    allowed, denied = {}, set()
    plugin_scopes = {}  # table key -> (allow list, deny list) from scope-only permissions
    entry_scopes = {}   # key -> (allow list, deny list) from scopes attached in the capability
    for entry in capability.get("permissions", []):
        if isinstance(entry, str):
            reference, extra = entry, None
        else:
            reference = entry.get("identifier")
            unknown = set(entry) - {"identifier", "allow", "deny"}
            if not reference or unknown:
                raise ConfigError(f"capability: bad permission entry {entry}")
            extra = (entry.get("allow", []), entry.get("deny", []))
        for owner, perm in resolve_entry(tables, reference, []):
            if not perm["allowed"] and not perm["denied"] and perm["scope"] is None:
                raise ConfigError(f"capability: {reference} grants nothing")
            for command in perm["allowed"]:
                key = command_key(owner, command)
                allowed.setdefault(key, owner)
                if extra is not None:
                    allow, deny = entry_scopes.setdefault(key, ([], []))
                    allow.extend(extra[0])
                    deny.extend(extra[1])
            for command in perm["denied"]:
                denied.add(command_key(owner, command))
            if perm["scope"] is not None:
                allow, deny = plugin_scopes.setdefault(owner, ([], []))
                allow.extend(perm["scope"].get("allow", []))
                deny.extend(perm["scope"].get("deny", []))
    scopes, scope_of = [], {}
    for key in sorted(allowed, key=byte_order):
        allow, deny = [], []
        if key in entry_scopes:
            allow += entry_scopes[key][0]
            deny += entry_scopes[key][1]
        if allowed[key] in plugin_scopes:
            allow += plugin_scopes[allowed[key]][0]
            deny += plugin_scopes[allowed[key]][1]
        if allow or deny:
            scope = (json.dumps(allow, sort_keys=True), json.dumps(deny, sort_keys=True))
            if scope not in scopes:
                scopes.append(scope)
            scope_of[key] = scopes.index(scope) + 1
        else:
            scope_of[key] = None
    return scope_of, sorted(denied, key=byte_order), scopes


# ---------------------------------------------------------------------------------------------
# Settings

WINDOW_FIELDS = {
    "label": ("label", str), "title": ("title", str),
    "width": ("width", float), "height": ("height", float),
    "minWidth": ("min_width", float), "minHeight": ("min_height", float),
    "maxWidth": ("max_width", float), "maxHeight": ("max_height", float),
    "x": ("x", float), "y": ("y", float),
    "create": ("create", bool), "visible": ("visible", bool), "focus": ("focus", bool),
    "resizable": ("resizable", bool), "maximizable": ("maximizable", bool),
    "minimizable": ("minimizable", bool), "closable": ("closable", bool),
    "decorations": ("decorations", bool), "center": ("center", bool),
    "fullscreen": ("fullscreen", bool), "maximized": ("maximized", bool),
    "alwaysOnTop": ("always_on_top", bool), "skipTaskbar": ("skip_taskbar", bool),
    "dragDropEnabled": ("drag_drop_enabled", bool), "devtools": ("devtools", bool),
    "additionalBrowserArgs": ("additional_browser_args", str),
}


def cpp_value(value, kind, where):
    if kind is bool:
        if not isinstance(value, bool):
            raise ConfigError(f"{where}: expected true or false")
        return "true" if value else "false"
    if kind is float:
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise ConfigError(f"{where}: expected a number")
        return repr(float(value))
    if not isinstance(value, str):
        raise ConfigError(f"{where}: expected a text")
    return f"std::string({cpp_str(value)})"


def window_filler(index, window):
    lines = [f"inline void fill_startup_window_{index}(kovala_framework::WindowSettings& w) {{"]
    for name, value in window.items():
        if name == "url":
            continue
        if name not in WINDOW_FIELDS:
            raise ConfigError(f"app.json: window {index}: unknown field {name}")
        field, kind = WINDOW_FIELDS[name]
        lines.append(f"    w.{field} = {cpp_value(value, kind, f'window {index}: {name}')};")
    lines.append("}")
    return "\n".join(lines)


def require(obj, key, kind, where):
    if key not in obj or not isinstance(obj[key], kind) or isinstance(obj[key], bool) != (kind is bool):
        raise ConfigError(f"{where}: missing or wrong type: {key}")
    return obj[key]


def str_array(name, values):
    body = ", ".join(cpp_str(v) for v in values)
    return f"inline constexpr std::array<std::string_view, {len(values)}> {name} = {{{body}}};"


def generate(args):
    settings = {
        "KOVALA_WEB_APP_ORIGIN": args.web_app_origin,
        "KOVALA_UPDATE_ENDPOINT": args.update_endpoint,
        "KOVALA_BUNDLE_IDENTIFIER": args.bundle_identifier,
        "KOVALA_UPDATE_PUBKEY": args.update_pubkey,
        "KOVALA_VERSION": args.version,
    }
    if not re.fullmatch(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+", args.bundle_identifier):
        raise ConfigError("KOVALA_BUNDLE_IDENTIFIER is not a reverse-DNS name")
    if not re.fullmatch(r"[A-Za-z0-9+/]+={0,2}", args.update_pubkey) or len(args.update_pubkey) % 4:
        raise ConfigError("KOVALA_UPDATE_PUBKEY is not standard base64")
    try:
        base64.b64decode(args.update_pubkey, validate=True)
    except binascii.Error as e:
        raise ConfigError(f"KOVALA_UPDATE_PUBKEY: {e}")

    config_dir = args.config_dir
    app = substitute(load_json(os.path.join(config_dir, "app.json")), settings, "app.json")
    capability = substitute(load_json(os.path.join(config_dir, "capabilities", "default.json")),
                            settings, "capabilities/default.json")
    tables = load_tables(os.path.join(config_dir, "permissions"))

    where = "app.json"
    package = require(app, "package", dict, where)
    section = require(app, "app", dict, where)
    security = require(section, "security", dict, where + ": app")
    windows = require(section, "windows", list, where + ": app")
    capabilities = require(security, "capabilities", list, where + ": security")
    if capability.get("identifier") not in capabilities:
        raise ConfigError(f"capability {capability.get('identifier')!r} is not in the security list")
    if section.get("trayIcon") is not None:
        raise ConfigError("app.json: a configured tray icon is not supported")
    for key in ("csp", "devCsp"):
        if security.get(key) is not None and not isinstance(security.get(key), str):
            raise ConfigError(f"app.json: security.{key} must be a text or null")
    plugins = app.get("plugins", {})
    try:
        extra_updater = json.loads(args.updater_settings)
    except json.JSONDecodeError as e:
        raise ConfigError(f"--updater-settings: {e}")
    if not isinstance(extra_updater, dict):
        raise ConfigError("--updater-settings is not a JSON object")
    if extra_updater:
        plugins.setdefault("updater", {}).update(extra_updater)

    scope_of, denied, scopes = resolve_capability(tables, capability)
    windows_patterns = capability.get("windows", [])
    webview_patterns = capability.get("webviews", [])
    remote_urls = capability.get("remote", {}).get("urls", [])

    out = []
    emit = out.append
    emit("// Generated by tools/gen_context.py from config/; do not edit.")
    emit("#pragma once")
    emit("#include <array>\n#include <cstdint>\n#include <string>\n#include <string_view>\n")
    emit('#include "config/context_data.h"')
    emit('#include "framework/core/app_context.h"\n')
    emit("namespace kovala_desktop_lib::config_data {\n")
    emit(f"inline constexpr std::string_view kProductName = {cpp_str(require(app, 'productName', str, where))};")
    emit(f"inline constexpr std::string_view kVersion = {cpp_str(require(app, 'version', str, where))};")
    emit(f"inline constexpr std::string_view kBundleIdentifier = {cpp_str(require(app, 'identifier', str, where))};")
    emit(f"inline constexpr std::string_view kPackageName = {cpp_str(require(package, 'name', str, where))};")
    emit(f"inline constexpr std::string_view kPackageAuthors = {cpp_str(require(package, 'authors', str, where))};")
    emit(f"inline constexpr std::string_view kPackageDescription = {cpp_str(require(package, 'description', str, where))};")
    emit(f"inline constexpr std::string_view kPackagePackageName = {cpp_str(require(package, 'packageName', str, where))};")
    emit("")
    fillers = []
    for index, window in enumerate(windows):
        if not isinstance(window, dict) or not isinstance(window.get("url"), str):
            raise ConfigError(f"app.json: window {index} needs a url")
        emit(window_filler(index, window))
        fillers.append(f"{{{cpp_str(window['url'])}, &fill_startup_window_{index}}}")
    emit(f"inline constexpr std::array<StartupWindowRow, {len(fillers)}> kStartupWindows = {{{{{', '.join(fillers)}}}}};")
    emit("")

    def opt_str(name, value):
        if value is None:
            emit(f"inline constexpr std::optional<std::string_view> {name};")
        else:
            emit(f"inline constexpr std::optional<std::string_view> {name} = {cpp_str(value)};")
    opt_str("kCsp", security.get("csp"))
    opt_str("kDevCsp", security.get("devCsp"))
    emit(f"inline constexpr bool kFreezePrototype = {'true' if security.get('freezePrototype') else 'false'};")
    emit(f"inline constexpr bool kAssetProtocol = {'true' if security.get('assetProtocol') else 'false'};")
    emit(str_array("kCapabilities", capabilities))
    emit(f"inline constexpr bool kPageGlobalApi = {'true' if section.get('pageGlobalApi') else 'false'};")
    emit(f"inline constexpr std::string_view kFrontendDist = {cpp_str(require(app.get('build', {}), 'frontendDist', str, where))};")
    emit(str_array("kBundleIcons", require(app.get("bundle", {}), "icon", list, where)))
    plugin_rows = [f"{{{cpp_str(name)}, {cpp_str(json.dumps(value, ensure_ascii=False))}}}"
                   for name, value in sorted(plugins.items())]
    emit(f"inline constexpr std::array<PluginSettingsRow, {len(plugin_rows)}> kPluginSettings = {{{{{', '.join(plugin_rows)}}}}};")
    emit(f"inline constexpr bool kHasDefaultWindowIcon = {'false' if args.no_default_window_icon else 'true'};")
    emit("")

    # Permission tables, in the order the context inserts them: the application's own first.
    names, permission_rows, table_rows = [], [], []

    def add_names(values):
        begin = len(names)
        names.extend(values)
        return begin, len(names)

    order = [APP_TABLE_KEY] + sorted((k for k in tables if k != APP_TABLE_KEY), key=byte_order)
    for key in order:
        table = tables[key]
        perm_begin = len(permission_rows)
        for ident in sorted(table["permissions"], key=byte_order):
            perm = table["permissions"][ident]
            a = add_names(perm["allowed"])
            d = add_names(perm["denied"])
            scope = perm["scope"] or {}
            allow = json.dumps(scope["allow"], ensure_ascii=False) if "allow" in scope else None
            deny = json.dumps(scope["deny"], ensure_ascii=False) if "deny" in scope else None
            permission_rows.append(
                f"{{{cpp_str(ident)}, {a[0]}, {a[1]}, {d[0]}, {d[1]}, "
                f"{cpp_str(allow or '')}, {'true' if allow else 'false'}, "
                f"{cpp_str(deny or '')}, {'true' if deny else 'false'}}}")
        m = add_names(table["default"] or [])
        table_rows.append(f"{{{cpp_str(key)}, {'true' if table['default'] is not None else 'false'}, "
                          f"{m[0]}, {m[1]}, {perm_begin}, {len(permission_rows)}}}")
    emit(f"inline constexpr std::array<std::string_view, {len(names)}> kNames = {{{', '.join(cpp_str(n) for n in names)}}};")
    emit(f"inline constexpr std::array<PermissionRow, {len(permission_rows)}> kPermissions = {{{{")
    emit(",\n".join("    " + r for r in permission_rows))
    emit("}};")
    emit(f"inline constexpr std::array<TableRow, {len(table_rows)}> kTables = {{{{")
    emit(",\n".join("    " + r for r in table_rows))
    emit("}};\n")

    # The grant table.
    grant_rows = [f"{{{cpp_str(k)}, {'true' if s else 'false'}, {s or 0}}}"
                  for k, s in scope_of.items()]
    emit(f"inline constexpr std::array<GrantKeyRow, {len(grant_rows)}> kAllowedKeys = {{{{")
    emit(",\n".join("    " + r for r in grant_rows))
    emit("}};")
    emit(str_array("kDeniedKeys", denied))
    emit(str_array("kGrantWindowPatterns", windows_patterns))
    emit(str_array("kGrantWebviewPatterns", webview_patterns))
    emit(f"inline constexpr bool kGrantLocal = {'true' if capability.get('local') else 'false'};")
    emit(str_array("kGrantRemoteUrls", remote_urls))
    scope_rows = [f"{{{i + 1}, {cpp_str(a)}, {cpp_str(d)}}}" for i, (a, d) in enumerate(scopes)]
    emit(f"inline constexpr std::array<ScopeRow, {len(scope_rows)}> kScopes = {{{{{', '.join(scope_rows)}}}}};")
    emit("inline constexpr bool kCheckAppCommands = true;")
    emit("\n}  // namespace kovala_desktop_lib::config_data")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--config-dir", required=True)
    parser.add_argument("--web-app-origin", required=True)
    parser.add_argument("--update-endpoint", required=True)
    parser.add_argument("--bundle-identifier", required=True)
    parser.add_argument("--update-pubkey", required=True)
    parser.add_argument("--version", required=True, help="the project's version, from CMake")
    parser.add_argument("--no-default-window-icon", action="store_true")
    parser.add_argument("--updater-settings", default="{}",
                        help="keys added to the updater's settings, as a JSON object (test builds)")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    try:
        text = generate(args)
    except ConfigError as e:
        print(f"gen_context: {e}", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    # Rewrite only on change, so an unchanged configuration rebuilds nothing.
    try:
        with open(args.output, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
