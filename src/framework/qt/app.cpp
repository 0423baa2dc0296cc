#include "framework/qt/app.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWebEngineScriptCollection>
#include <cstdio>

#include "framework/access/access_authority.h"
#include "framework/core/fatal.h"
#include "framework/qt/qt_shell.h"
#include "framework/qt/web_window.h"

namespace kovala_framework {

namespace {

constexpr qsizetype kMaxRequestChars = 64 * 1024 * 1024;
constexpr int kMaxRequestDepth = 512;
constexpr char kInvokeKeyToken[] = "__KOVALA_INVOKE_KEY__";
constexpr char kPluginPrefix[] = "plugin:";

struct TooDeep {};

void drop_request(const char* why) {
    std::fprintf(stderr, "[kovala] dropped a command request: %s\n", why);
    std::fflush(stderr);
}

// Answers a page's JSON; texts from handlers may hold bytes that are not UTF-8.
QString to_json_text(const Json& value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QWebEngineScript make_script(const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

}  // namespace

App::App(AppContext context, std::shared_ptr<StateRegistry> states,
         std::vector<std::unique_ptr<Plugin>> plugins, SetupHook setup,
         CommandDispatcher dispatcher, std::string invoke_key)
    : context_(std::make_shared<const AppContext>(std::move(context))),
      states_(std::move(states)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      dispatcher_(std::move(dispatcher)),
      invoke_key_(std::move(invoke_key)),
      shell_impl_(std::make_shared<QtShell>(*this)),
      shell_(shell_impl_) {}

void App::start_web_engine() {
    // Started only when the first window is made, so that a copy that hands over to a running
    // one never starts the web engine.
    if (profile_) return;
    profile_ = std::make_unique<QWebEngineProfile>(QStringLiteral("kovala"));
    scheme_handler_ = std::make_unique<AppSchemeHandler>(context_->pages);
    profile_->installUrlSchemeHandler(kAppScheme, scheme_handler_.get());
    page_scripts_ = build_page_scripts();
}

App::~App() {
    shell_impl_->detach();
    kept_alive_.clear();
    windows_.clear();  // pages go before their profile
    plugins_.clear();
}

QList<QWebEngineScript> App::build_page_scripts() const {
    QList<QWebEngineScript> scripts;
    QFile channel_script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channel_script.open(QIODevice::ReadOnly)) {
        scripts.append(make_script(QStringLiteral("web-channel"),
                                   QString::fromUtf8(channel_script.readAll())));
    }
    for (std::size_t i = 0; i < context_->page_scripts.size(); ++i) {
        QString source = QString::fromStdString(context_->page_scripts[i]);
        if (i == 0)
            source.replace(QLatin1String(kInvokeKeyToken), QString::fromStdString(invoke_key_));
        scripts.append(make_script(QStringLiteral("page-script-%1").arg(i + 1), source));
    }
    for (const auto& plugin : plugins_) {
        if (auto source = plugin->page_script()) {
            scripts.append(make_script(QString::fromStdString("plugin-" + plugin->name()),
                                       QString::fromStdString(*source)));
        }
    }
    return scripts;
}

Result<void> App::initialize_plugins() {
    for (auto& plugin : plugins_) {
        auto initialized = plugin->initialize(shell_);
        if (!initialized) return fail(plugin->name() + ": " + initialized.error());
    }
    return {};
}

Result<void> App::add_plugin(std::unique_ptr<Plugin> plugin) {
    auto initialized = plugin->initialize(shell_);
    if (!initialized) return fail(plugin->name() + ": " + initialized.error());
    plugins_.push_back(std::move(plugin));
    return {};
}

void App::shutdown_plugins() {
    plugins_.clear();
}

std::vector<Plugin*> App::plugins() const {
    std::vector<Plugin*> all;
    for (const auto& plugin : plugins_) all.push_back(plugin.get());
    return all;
}

int App::run() {
    QTimer::singleShot(0, this, [this] {
        for (const auto& settings : context_->settings.startup_windows) {
            if (!settings.create) continue;
            auto created = create_window(settings);
            if (!created) fatal("Failed to setup app: " + created.error());
        }
        if (setup_) {
            auto set_up = setup_(*this);
            if (!set_up) {
                fatal("Failed to setup app: error encountered during setup hook: " +
                      set_up.error());
            }
        }
    });
    return QApplication::exec();
}

void App::on_menu_event(MenuEventHandler handler) {
    menu_handlers_.push_back(std::move(handler));
}

void App::deliver_menu_event(const std::string& item_id) {
    // A handler may end the application; iterate over a copy.
    auto handlers = menu_handlers_;
    for (const auto& handler : handlers) handler(shell_, item_id);
}

Result<WebWindow*> App::create_window(const WindowSettings& settings) {
    if (windows_.contains(settings.label)) {
        return fail("a window with label `" + settings.label + "` already exists");
    }
    start_web_engine();
    auto window = std::make_unique<WebWindow>(
        settings, *profile_, page_scripts_,
        [this, label = settings.label](const QString& request) { handle_request(label, request); });
    connect(
        window.get(), &WebWindow::closed, this,
        [this](const QString& label) { window_closed(label.toStdString()); }, Qt::QueuedConnection);
    WebWindow* raw = window.get();
    windows_.emplace(settings.label, std::move(window));
    shell_impl_->window_added(settings.label);
    if (settings.visible) {
        raw->show();
        if (settings.focus) raw->activateWindow();
    }
    return raw;
}

WebWindow* App::find_window(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<WebWindow*> App::windows() const {
    std::vector<WebWindow*> all;
    for (const auto& [label, window] : windows_) all.push_back(window.get());
    return all;
}

void App::window_closed(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    shell_impl_->window_removed(label);
    std::unique_ptr<WebWindow> window = std::move(it->second);
    windows_.erase(it);
    window.release()->deleteLater();  // Qt may still be delivering events to it
    if (windows_.empty()) exit(0);
}

void App::emit_event(const std::string& event, const Json& payload,
                     const std::optional<std::string>& target_label) {
    const QString name = QString::fromStdString(event);
    const QString text = to_json_text(payload);
    for (const auto& [label, window] : windows_) {
        if (target_label && *target_label != label) continue;
        emit window->bridge().event(name, text);
    }
}

void App::exit(int code) {
    QCoreApplication::exit(code);
}

void App::restart() {
    restart_requested_ = true;
    exit(0);
}

void App::handle_request(const std::string& window_label, const QString& request_text) {
    if (request_text.size() > kMaxRequestChars) return drop_request("too large");
    Json request;
    try {
        request =
            Json::parse(request_text.toStdString(), [](int depth, Json::parse_event_t, Json&) {
                if (depth > kMaxRequestDepth) throw TooDeep{};
                return true;
            });
    } catch (const TooDeep&) {
        return drop_request("nested too deeply");
    } catch (const Json::exception&) {
        return drop_request("not JSON");
    }
    if (!request.is_object()) return drop_request("not an object");
    const auto key = request.find("key");
    const auto cmd = request.find("cmd");
    const auto callback = request.find("callback");
    if (key == request.end() || !key->is_string() || cmd == request.end() || !cmd->is_string() ||
        callback == request.end() || !callback->is_number_integer()) {
        return drop_request("malformed");
    }
    if (key->get_ref<const std::string&>() != invoke_key_) {
        return drop_request("the invoke key does not match");
    }
    WebWindow* window = find_window(window_label);
    if (!window) return;

    CommandCall call;
    const std::string command_key = cmd->get<std::string>();
    call.window_label = window_label;
    call.webview_label = window_label;
    const QUrl page_url = window->page_url();
    call.origin.local = is_app_url(page_url);
    call.origin.url = page_url.toString(QUrl::FullyEncoded).toStdString();
    if (auto bytes = request.find("bytes"); bytes != request.end() && bytes->is_array()) {
        Bytes raw;
        raw.reserve(bytes->size());
        for (const auto& value : *bytes) {
            raw.push_back(value.is_number_unsigned()
                              ? static_cast<std::uint8_t>(value.get<std::uint64_t>())
                              : 0);
        }
        call.payload = std::move(raw);
    } else if (auto payload = request.find("payload"); payload != request.end()) {
        call.payload = std::move(*payload);
    } else {
        call.payload = Json::object();
    }
    const int callback_id = static_cast<int>(callback->get<std::int64_t>());
    call.responder = Responder([shell = shell_impl_, window_label,
                                callback_id](CommandResult result) {
        shell->run_on_main_thread([shell, window_label, callback_id, result = std::move(result)] {
            App* app = shell->app_on_main_thread();
            WebWindow* target = app ? app->find_window(window_label) : nullptr;
            if (target)
                emit target->bridge().answered(callback_id, result.ok(),
                                               to_json_text(result.value()));
        });
    });

    if (context_->access_authority) {
        auto allowed = context_->access_authority->check(command_key, call.window_label,
                                                         call.webview_label, call.origin);
        if (!allowed) {
            call.responder.reject(allowed.error());
            return;
        }
        call.scopes = std::move(allowed.value());
    }
    route(std::move(call), command_key);
}

void App::route(CommandCall call, const std::string& key) {
    const std::string_view key_view(key);
    if (key_view.starts_with(kPluginPrefix)) {
        const std::string_view rest = key_view.substr(sizeof(kPluginPrefix) - 1);
        const std::size_t bar = rest.find('|');
        const std::string_view plugin_name = rest.substr(0, bar);
        std::string_view command;
        if (bar != std::string_view::npos) {
            command = rest.substr(bar + 1);
            command = command.substr(0, command.find('|'));
        }
        call.command = std::string(command);
        for (auto& plugin : plugins_) {
            if (plugin->name() == plugin_name) {
                if (plugin->handle(call, shell_)) return;
                break;
            }
        }
        call.responder.reject("Command " + call.command + " not found");
        return;
    }
    call.command = key;
    if (dispatcher_ && dispatcher_(call, shell_, *states_)) return;
    call.responder.reject("Command " + key + " not found");
}

}  // namespace kovala_framework
