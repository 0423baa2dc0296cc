/*
 * Hosts the Qt application: it starts the web engine lazily, builds windows with the shared page
 * scripts, and routes each bridge request from a page to a plugin or to the application's
 * dispatcher. handle_request checks the invoke key, the access authority and the arguments, in
 * that order, before route picks a handler. Answers go through a Responder that hops to the main
 * thread and is dropped if the asking document has since been replaced. Window lifecycle signals
 * clear event listeners and tell resource-owning plugins which documents ended, and closing the
 * last window ends the loop.
 */
#include "framework/qt/app.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWebEngineScriptCollection>
#include <cstdio>

#include "framework/access/access_authority.h"
#include "framework/core/fatal.h"
#include "framework/core/resource_owner.h"
#include "framework/core/shortened_text.h"
#include "framework/qt/qt_shell.h"
#include "framework/qt/web_window.h"

namespace kovala_framework {

namespace {

// The size cap counts QString characters (UTF-16 units) and is checked before any conversion or
// parsing.
constexpr qsizetype kMaxRequestChars = 64 * 1024 * 1024;
constexpr int kMaxRequestDepth = 512;
// Every occurrence of this token in the first page script is replaced with the invoke key when the
// scripts are built.
constexpr char kInvokeKeyToken[] = "__KOVALA_INVOKE_KEY__";
constexpr char kPluginPrefix[] = "plugin:";

// Thrown from the parser callback to abort a parse that nests too deep. It is caught apart from
// Json::exception so the two failures get different messages.
struct TooDeep {};

// The page's arguments: JSON text, or for raw bytes an array of numbers 0..255.
Result<InvokePayload> parse_arguments(const BridgeObject::Request& request) {
    if (request.arguments.size() > kMaxRequestChars) {
        return fail("the arguments of " + request.command.toStdString() + " are too large");
    }
    Json parsed;
    try {
        parsed =
            Json::parse(request.arguments.toStdString(), [](int depth, Json::parse_event_t, Json&) {
                if (depth > kMaxRequestDepth) throw TooDeep{};
                return true;
            });
    } catch (const TooDeep&) {
        return fail("the arguments of " + request.command.toStdString() + " nest more than " +
                    std::to_string(kMaxRequestDepth) + " levels deep");
    } catch (const Json::exception&) {
        return fail("the arguments of " + request.command.toStdString() + " are not JSON");
    }
    if (!request.bytes) return InvokePayload(std::move(parsed));
    Bytes raw;
    if (!parsed.is_array()) return fail("a bytes payload must be an array of numbers");
    raw.reserve(parsed.size());
    for (const Json& value : parsed) {
        // For each element, 255 is accepted, 256 fails the range test, and -1 or 1.5 fail the
        // unsigned test. So the payload becomes one byte per element, in order.
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) {
            return fail("a bytes payload must be an array of numbers from 0 to 255");
        }
        raw.push_back(static_cast<std::uint8_t>(value.get<std::uint64_t>()));
    }
    return InvokePayload(std::move(raw));
}

void drop_request(const char* why) {
    std::fprintf(stderr, "[kovala] dropped a command request: %s\n", why);
    std::fflush(stderr);
}

// Answers a page's JSON; texts from handlers may hold bytes that are not UTF-8.
QString to_json_text(const Json& value) {
    // Compact output (indent -1). Invalid UTF-8 is replaced rather than thrown on, so a handler's
    // text can never abort the answer.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Scheme, host and port: what tells one page's origin from another's.
std::string origin_of(const QUrl& url) {
    return url
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                  QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

QWebEngineScript make_script(const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    // Injected at document creation in the main world, so the page's own scripts can use the
    // bridge from the start. Sub-frames do not get these scripts.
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
    // The list is built once per engine start and handed to every window. A plugin added after
    // this point contributes no script to any window.
    page_scripts_ = build_page_scripts();
}

App::~App() {
    // The explicit clears fix the teardown order. Members would otherwise be destroyed in reverse
    // declaration order, which puts profile_ before windows_.
    shell_impl_->detach();
    kept_alive_.clear();
    windows_.clear();  // pages go before their profile
    plugins_.clear();
}

QList<QWebEngineScript> App::build_page_scripts() const {
    QList<QWebEngineScript> scripts;
    QFile channel_script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // If the web-channel resource cannot be opened, the script is left out and no error is
    // reported.
    if (channel_script.open(QIODevice::ReadOnly)) {
        scripts.append(make_script(QStringLiteral("web-channel"),
                                   QString::fromUtf8(channel_script.readAll())));
    }
    for (std::size_t i = 0; i < context_->page_scripts.size(); ++i) {
        QString source = QString::fromStdString(context_->page_scripts[i]);
        if (i == 0)
            source.replace(QLatin1String(kInvokeKeyToken), QString::fromStdString(invoke_key_));
        // Script names are numbered from 1: page-script-1, page-script-2, and so on. Order in the
        // list is the web channel, then the application's scripts, then plugin scripts.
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
        // Plugins after the failing one are never initialised, and the error is prefixed with the
        // failing plugin's name.
        if (!initialized) return fail(plugin->name() + ": " + initialized.error());
    }
    return {};
}

Result<void> App::add_plugin(std::unique_ptr<Plugin> plugin) {
    auto initialized = plugin->initialize(shell_);
    // A plugin that fails to initialise never joins plugins_ and is destroyed on return.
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
    // A zero-delay timer runs the start-up inside exec(), once the loop exists. Windows are
    // created in declared order, those with create false are skipped, and any failure, including
    // from the setup hook, is fatal.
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
    // Labels key windows_, so a second window with the same label is refused rather than replacing
    // the first.
    if (windows_.contains(settings.label)) {
        return fail("a window with label `" + settings.label + "` already exists");
    }
    start_web_engine();
    auto window = std::make_unique<WebWindow>(
        settings, *profile_, page_scripts_,
        [this, label = settings.label](const BridgeObject::Request& request) {
            // Only the label is captured, so each request looks the window up again and is ignored
            // if the window has gone.
            handle_request(label, request);
        });
    // A queued connection defers window_closed to a later pass of the loop, so the window is not
    // torn down inside its own signal.
    connect(
        window.get(), &WebWindow::closed, this,
        [this](const QString& label) { window_closed(label.toStdString()); }, Qt::QueuedConnection);
    WebWindow* raw = window.get();
    connect(window.get(), &WebWindow::documentStarted, this, [this, raw](const QString& label) {
        // A new document in the window drops that window's listeners. Resource-owning plugins are
        // then told that every document before raw->document() has ended.
        listeners_.forget_window(label.toStdString());
        documents_ended(label.toStdString(), raw->document(), false);
    });
    // Meetings need the camera and microphone; only pages of the application's own origins get
    // them.
    QWebEnginePage* page = &raw->page();
    connect(page, &QWebEnginePage::featurePermissionRequested, this,
            [this, page](const QUrl& origin, QWebEnginePage::Feature feature) {
                const bool media = feature == QWebEnginePage::MediaAudioCapture ||
                                   feature == QWebEnginePage::MediaVideoCapture ||
                                   feature == QWebEnginePage::MediaAudioVideoCapture;
                // Only camera and microphone requests from trusted origins are granted. Every
                // other feature is denied, even for trusted origins.
                const bool trusted = media && is_trusted_origin(origin);
                page->setFeaturePermission(origin, feature,
                                           trusted ? QWebEnginePage::PermissionGrantedByUser
                                                   : QWebEnginePage::PermissionDeniedByUser);
            });
    windows_.emplace(settings.label, std::move(window));
    // The window is registered in windows_ and announced to the shell before it is shown.
    shell_impl_->window_added(settings.label);
    if (settings.visible) {
        raw->show();
        // Focus is only taken when the window is also shown.
        if (settings.focus) raw->activateWindow();
    }
    return raw;
}

bool App::is_trusted_origin(const QUrl& origin) const {
    if (is_app_url(origin)) return true;
    for (const auto& settings : context_->settings.startup_windows) {
        if (settings.url.kind != WindowUrl::Kind::External) continue;
        const QUrl trusted(QString::fromStdString(settings.url.value));
        if (trusted.scheme() == QLatin1String("https") && origin.scheme() == trusted.scheme() &&
            origin.host() == trusted.host() && origin.port(443) == trusted.port(443)) {
            return true;
        }
    }
    return false;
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

void App::documents_ended(const std::string& label, std::uint64_t next_document, bool closed) {
    for (const auto& plugin : plugins_) {
        // Only plugins that also derive from ResourceOwner, such as the updater plugin, hear about
        // ended documents.
        if (auto* owner = dynamic_cast<ResourceOwner*>(plugin.get())) {
            owner->documents_ended(label, next_document, closed);
        }
    }
}

void App::window_closed(const std::string& label) {
    auto it = windows_.find(label);
    // An unknown label, for example a window already removed, is ignored.
    if (it == windows_.end()) return;
    shell_impl_->window_removed(label);
    listeners_.forget_window(label);
    // Next document 0 with closed true tells owners that every document of the window has ended.
    documents_ended(label, 0, true);
    std::unique_ptr<WebWindow> window = std::move(it->second);
    windows_.erase(it);
    window.release()->deleteLater();  // Qt may still be delivering events to it
    // Closing the last window ends the loop with code 0.
    if (windows_.empty()) exit(0);
}

void App::emit_event(const std::string& event, const Json& payload,
                     const std::optional<std::string>& target_label) {
    const QString name = QString::fromStdString(event);
    std::optional<QString> text;
    // The payload is serialised at most once, and only when some window's current document
    // listens. A target label limits delivery to that one window.
    for (const auto& [label, window] : windows_) {
        if (target_label && *target_label != label) continue;
        if (!listeners_.listens(current_document(*window), event)) continue;
        if (!text) text = to_json_text(payload);
        emit window->bridge().eventEmitted(name, *text);
    }
}

PageDocument App::current_document(WebWindow& window) {
    return {window.label(), window.document(), origin_of(window.page_url())};
}

Result<std::uint64_t> App::add_event_listener(const std::string& window_label, std::string event) {
    WebWindow* window = find_window(window_label);
    if (!window) return fail("window not found");
    auto id = listeners_.add(current_document(*window), std::move(event));
    // add yields nothing once the page has reached EventListeners::kMaxPerWindow listeners.
    if (!id) {
        return fail("a page may listen for at most " +
                    std::to_string(EventListeners::kMaxPerWindow) + " events at once");
    }
    return *id;
}

void App::remove_event_listener(const std::string& window_label, std::uint64_t id) {
    // A window that no longer exists has no listeners to remove, so nothing happens.
    if (WebWindow* window = find_window(window_label))
        listeners_.remove(current_document(*window), id);
}

void App::exit(int code) {
    QCoreApplication::exit(code);
}

void App::restart() {
    // The flag is set before the loop ends, so the caller of run() can read it through
    // restart_requested().
    restart_requested_ = true;
    exit(0);
}

void App::handle_request(const std::string& window_label, const BridgeObject::Request& request) {
    // A request with the wrong key is logged and dropped, and the page gets no answer at all, not
    // even a rejection.
    if (request.key.toStdString() != invoke_key_) {
        return drop_request("the invoke key does not match");
    }
    WebWindow* window = find_window(window_label);
    if (!window) return;

    CommandCall call;
    const std::string command_key = request.command.toStdString();
    call.window_label = window_label;
    // The webview label is set to the window label as well.
    call.webview_label = window_label;
    call.document = window->document();
    const QUrl page_url = window->page_url();
    call.origin.local = is_app_url(page_url);
    call.origin.url = page_url.toString(QUrl::FullyEncoded).toStdString();
    // The answer goes to the document that asked, never to one loaded after it.
    call.responder = Responder([shell = shell_impl_, asker = current_document(*window),
                                callback = request.callback](CommandResult result) {
        shell->run_on_main_thread([shell, asker, callback, result = std::move(result)] {
            App* app = shell->app_on_main_thread();
            WebWindow* target = app ? app->find_window(asker.window) : nullptr;
            if (!target) return;
            if (current_document(*target) != asker) {
                std::fprintf(stderr,
                             "[kovala] dropped an answer: the page that asked is no longer "
                             "loaded in window %s\n",
                             shortened(asker.window).c_str());
                std::fflush(stderr);
                return;
            }
            emit target->bridge().answered(callback, result.ok(), to_json_text(result.value()));
        });
    });

    // With no access authority, every command is allowed and call.scopes stays empty. A denial
    // rejects before the arguments are parsed.
    if (context_->access_authority) {
        auto allowed = context_->access_authority->check(command_key, call.window_label,
                                                         call.webview_label, call.origin);
        if (!allowed) {
            call.responder.reject(allowed.error());
            return;
        }
        call.scopes = std::move(allowed.value());
    }

    auto arguments = parse_arguments(request);
    if (!arguments) {
        call.responder.reject(arguments.error());
        return;
    }
    call.payload = std::move(arguments.value());
    // Only a call that passed the key, window, access and argument checks reaches routing.
    route(std::move(call), command_key);
}

void App::route(CommandCall call, const std::string& key) {
    const std::string_view key_view(key);
    if (key_view.starts_with(kPluginPrefix)) {
        // For example, "plugin:updater|check" gives plugin "updater" and command "check".
        // "plugin:updater|check|x" still gives "check". "plugin:updater" gives an empty command.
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
                // Only the first plugin with a matching name is asked. If it returns false, or no
                // plugin matches, the call is rejected as not found.
                if (plugin->handle(call, shell_)) return;
                break;
            }
        }
        call.responder.reject("Command " + call.command + " not found");
        return;
    }
    // Other keys go to the application's dispatcher with the whole key as the command. Without a
    // dispatcher, or when it declines, the call is rejected.
    call.command = key;
    if (dispatcher_ && dispatcher_(call, shell_, *states_)) return;
    call.responder.reject("Command " + key + " not found");
}

}  // namespace kovala_framework
