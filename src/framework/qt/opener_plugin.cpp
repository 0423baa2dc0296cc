/*
 * Opens page-supplied URLs in the desktop's default handler, and injects a script that reroutes
 * new-context link clicks to open_url. A call passes three gates in order: the url must be a
 * string, check_url_to_open must accept it, and the grant scopes must allow it. Only then does the
 * opener run. A false return from the opener becomes a rejection.
 */
#include "framework/qt/opener_plugin.h"

#include <QDesktopServices>
#include <QUrl>

#include "framework/access/glob_pattern.h"
#include "framework/access/url_to_open.h"
#include "framework/core/invalid_args.h"

namespace kovala_framework {

namespace {

// Turns a primary-button click on an http(s), mailto or tel link that would open a new browsing
// context (target "_blank", or Ctrl/Shift held) into the open_url command.
constexpr char kLinkScript[] = R"JS((() => {
  if (window.__KOVALA_LINKS__) return;
  Object.defineProperty(window, '__KOVALA_LINKS__', { value: true });
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement && node.href);
    if (!anchor) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(anchor.href); } catch (_) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    const api = window.__KOVALA__;
    if (api) api.core.invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();)JS";

// Entries that are not maps, that lack a string "url", or whose pattern fails to compile are
// skipped, never counted as matches.
bool any_url_entry_matches(const std::vector<Json>& values, const std::string& url) {
    for (const Json& value : values) {
        if (!value.is_object()) continue;
        auto pattern = value.find("url");
        if (pattern == value.end() || !pattern->is_string()) continue;
        auto glob = GlobPattern::compile(pattern->get<std::string>());
        if (glob && glob.value().matches(url)) return true;
    }
    return false;
}

}  // namespace

// A deny match in any scope wins before any allow is considered. Empty scopes, or no allow match,
// give false.
bool url_allowed_by_scopes(const std::vector<GrantScope>& scopes, const std::string& url) {
    for (const auto& scope : scopes) {
        if (any_url_entry_matches(scope.deny_values, url)) return false;
    }
    for (const auto& scope : scopes) {
        if (any_url_entry_matches(scope.allow_values, url)) return true;
    }
    return false;
}

OpenerPlugin::OpenerPlugin()
    : opener_([](const std::string& url) {
          // Strict parsing keeps a malformed URL from being silently corrected. openUrl reports
          // false when nothing could open it.
          return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
      }) {}

std::optional<std::string> OpenerPlugin::page_script() const {
    return std::string(kLinkScript);
}

bool OpenerPlugin::handle(CommandCall& call, const ShellHandle&) {
    if (call.command != "open_url") return false;
    const auto* args = std::get_if<Json>(&call.payload);
    const Json* url = nullptr;
    if (args && args->is_object()) {
        // A "url" key with a non-string value is kept here and rejected by the type check below.
        if (auto it = args->find("url"); it != args->end()) url = &*it;
    }
    if (!url || !url->is_string()) {
        call.responder.reject(invalid_args_text("url", "open_url", "expected a string"));
        return true;
    }
    const std::string text = url->get<std::string>();
    if (auto checked = check_url_to_open(text, "open_url"); !checked) {
        call.responder.reject(checked.error());
        return true;
    }
    if (!url_allowed_by_scopes(call.scopes, text)) {
        call.responder.reject("Not allowed to open url " + shortened(text));
        return true;
    }
    // The opener is either the desktop default or the one injected through the constructor.
    if (!opener_(text)) {
        call.responder.reject("failed to open url " + shortened(text));
        return true;
    }
    call.responder.resolve();
    return true;
}

}  // namespace kovala_framework
