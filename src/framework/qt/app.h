#pragma once
// The running application on Qt: the event loop, the windows, the plugin host, the command
// bridge's routing and the shell handle that handlers receive.
#include <QObject>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/core/app_context.h"
#include "framework/core/command.h"
#include "framework/core/plugin.h"
#include "framework/core/result.h"
#include "framework/core/shell.h"
#include "framework/core/state_registry.h"
#include "framework/qt/app_scheme.h"
#include "framework/qt/bridge_object.h"
#include "framework/qt/event_listeners.h"

class QApplication;

namespace kovala_framework {

class WebWindow;
class QtShell;

using SetupHook = std::function<Result<void>(class App&)>;
using CommandDispatcher =
    std::function<bool(CommandCall& call, const ShellHandle& shell, const StateRegistry& states)>;
using MenuEventHandler = std::function<void(const ShellHandle& shell, const std::string& item_id)>;

class App : public QObject {
    Q_OBJECT
  public:
    App(AppContext context, std::shared_ptr<StateRegistry> states,
        std::vector<std::unique_ptr<Plugin>> plugins, SetupHook setup, CommandDispatcher dispatcher,
        std::string invoke_key);
    ~App() override;

    // Initialises the plugins in the order added; the first failure is returned.
    Result<void> initialize_plugins();
    // Runs the event loop: creates the declared windows, runs the setup hook, then loops.
    // Returns the exit code.
    int run();

    const ShellHandle& shell() const { return shell_; }
    const AppContext& context() const { return *context_; }
    const std::shared_ptr<const AppContext>& shared_context() const { return context_; }
    const StateRegistry& states() const { return *states_; }

    // Adds a plugin to the running application and initialises it at once.
    Result<void> add_plugin(std::unique_ptr<Plugin> plugin);
    // Every menu event of the application reaches every handler, on the main thread.
    void on_menu_event(MenuEventHandler handler);
    void deliver_menu_event(const std::string& item_id);
    // Objects (tray icons and their menus) that live until the application ends.
    void keep_alive(std::unique_ptr<QObject> object) { kept_alive_.push_back(std::move(object)); }

    std::vector<Plugin*> plugins() const;

    Result<WebWindow*> create_window(const WindowSettings& settings);
    WebWindow* find_window(std::string_view label) const;
    std::vector<WebWindow*> windows() const;
    void emit_event(const std::string& event, const Json& payload,
                    const std::optional<std::string>& target_label);

    // Listeners for events, registered by the page of a window; refused when it holds too many.
    Result<std::uint64_t> add_event_listener(const std::string& window_label, std::string event);
    void remove_event_listener(const std::string& window_label, std::uint64_t id);

    // The bridge's entry for one request text from a window's page (main thread).
    void handle_request(const std::string& window_label, const BridgeObject::Request& request);

    const std::string& invoke_key() const { return invoke_key_; }
    void exit(int code);
    // Ends the loop; once this copy has let go of its single-instance socket, a new copy starts.
    void restart();
    bool restart_requested() const { return restart_requested_; }
    // Releases the plugins (their sockets and threads) before the process ends.
    void shutdown_plugins();

  private:
    void window_closed(const std::string& label);
    // Tells the plugins that own page resources that the window's earlier documents are gone.
    void documents_ended(const std::string& label, std::uint64_t next_document, bool closed);
    // The document a window shows now: its answers and events go to no other.
    static PageDocument current_document(WebWindow& window);
    // The application's own pages and the HTTPS origins its start-up windows load.
    bool is_trusted_origin(const QUrl& origin) const;
    void route(CommandCall call, const std::string& key);
    QList<QWebEngineScript> build_page_scripts() const;
    void start_web_engine();

    std::shared_ptr<const AppContext> context_;
    std::shared_ptr<StateRegistry> states_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    SetupHook setup_;
    CommandDispatcher dispatcher_;
    std::string invoke_key_;
    std::shared_ptr<QtShell> shell_impl_;
    ShellHandle shell_;
    std::vector<MenuEventHandler> menu_handlers_;
    EventListeners listeners_;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<AppSchemeHandler> scheme_handler_;
    QList<QWebEngineScript> page_scripts_;
    bool restart_requested_ = false;
    std::vector<std::unique_ptr<QObject>> kept_alive_;
};

}  // namespace kovala_framework
