#include "framework/qt/builder.h"

#include <QApplication>
#include <array>
#include <cstdio>
#include <sstream>

#include "framework/plugins/process/relaunch.h"
#include "framework/qt/app_scheme.h"
#include "framework/qt/builtin/builtin_plugins.h"
#include "framework/qt/secure_random.h"
#include "framework/qt/web_sandbox.h"

namespace kovala_framework {

namespace {

Result<std::string> make_invoke_key() {
    std::array<unsigned char, 32> random{};
    if (!fill_secure_random(random.data(), random.size())) {
        return fail("no secure random source for the invoke key");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char byte : random) {
        key += kHex[byte >> 4];
        key += kHex[byte & 0xf];
    }
    return key;
}

// Qt keeps references to argc and argv for the application's whole life.
struct QtArguments {
    explicit QtArguments(std::vector<std::string> arguments) : storage(std::move(arguments)) {
        for (auto& argument : storage) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        count = static_cast<int>(storage.size());
    }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
    int count = 0;
};

}  // namespace

Builder::Builder() : states_(std::make_shared<StateRegistry>()) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(CommandDispatcher dispatcher) {
    dispatcher_ = std::move(dispatcher);
    return *this;
}

Result<int> Builder::run(AppContext context) {
    auto key = make_invoke_key();
    if (!key) return fail(key.error());

    // Extra web-engine switches of the start-up windows go to the engine as arguments.
    std::vector<std::string> qt_arguments{process_arguments().front()};
    for (const auto& window : context.settings.startup_windows) {
        if (!window.additional_browser_args) continue;
        std::istringstream words(*window.additional_browser_args);
        for (std::string word; words >> word;) qt_arguments.push_back(word);
    }
    static QtArguments arguments(std::move(qt_arguments));

    if (const auto notice = allow_web_engine_as_root()) {
        std::fprintf(stderr, "%s\n", notice->c_str());
        std::fflush(stderr);
    }
    register_app_scheme();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto application = std::make_unique<QApplication>(arguments.count, arguments.pointers.data());
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromStdString(context.settings.product_name));
    QApplication::setApplicationVersion(QString::fromStdString(context.settings.version));
    QApplication::setDesktopFileName(QString::fromStdString(context.settings.bundle_identifier));

    // The framework's own plugins come before the ones the application added.
    std::vector<std::unique_ptr<Plugin>> plugins = builtin_plugins();
    for (auto& plugin : plugins_) plugins.push_back(std::move(plugin));
    plugins_.clear();

    auto app =
        std::make_unique<App>(std::move(context), states_, std::move(plugins), std::move(setup_),
                              std::move(dispatcher_), std::move(key.value()));
    auto initialized = app->initialize_plugins();
    if (!initialized) return fail(initialized.error());

    const int code = app->run();
    const bool restart = app->restart_requested();
    app->shutdown_plugins();  // lets go of the single-instance socket before a new copy starts
    // A page's relaunch starts its copy before the loop ends, and answers when it cannot; a
    // restart asked for otherwise starts it here, where only stderr is left to hear a failure.
    if (restart) {
        if (const auto started = start_relaunched_copy(); !started) {
            std::fprintf(stderr, "[kovala] the restart started no new copy: %s\n",
                         started.error().c_str());
            std::fflush(stderr);
        }
    }
    app.reset();
    application.reset();
    return code;
}

}  // namespace kovala_framework
