/*
 * Answers the page's path commands. handle claims eight command names and passes each call's
 * command, its arguments and the bundle identifier to answer, whose Result settles the call.
 * resolve_directory maps a base directory number to a folder through base_directory_path, which
 * reads QStandardPaths or the XDG variables, and joins a relative path below that folder. The
 * other commands are text operations from path_text that take a path or a list of parts. Any other
 * command returns false, so the call is left for another plugin.
 */
#include "framework/qt/builtin/path_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <set>

#include "framework/core/invalid_args.h"
#include "framework/pageapi/base_directory.h"
#include "framework/pageapi/page_args.h"
#include "framework/pageapi/path_text.h"

namespace kovala_framework {

namespace {

// An empty writable location means the platform defines no such folder. It becomes nullopt, so the
// caller reports the folder as undefined instead of joining below an empty base.
std::optional<std::string> standard(QStandardPaths::StandardLocation location) {
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

// A missing base passes straight through, so chained calls stay nullopt when a lower folder is
// undefined.
std::optional<std::string> under(std::optional<std::string> base, const std::string& child) {
    if (!base) return std::nullopt;
    return path_join({*base, child});
}

std::optional<std::string> home() {
    return standard(QStandardPaths::HomeLocation);
}

// The folder for one base directory, from the XDG environment that QStandardPaths reads.
std::optional<std::string> base_directory_path(BaseDirectory directory,
                                               const std::string& identifier) {
    using QS = QStandardPaths;
    switch (directory) {
        case BaseDirectory::Audio:
            return standard(QS::MusicLocation);
        case BaseDirectory::Cache:
            return standard(QS::GenericCacheLocation);
        case BaseDirectory::Config:
            return standard(QS::GenericConfigLocation);
        case BaseDirectory::Data:
        case BaseDirectory::LocalData:
            return standard(QS::GenericDataLocation);
        case BaseDirectory::Document:
            return standard(QS::DocumentsLocation);
        case BaseDirectory::Download:
            return standard(QS::DownloadLocation);
        case BaseDirectory::Picture:
            return standard(QS::PicturesLocation);
        case BaseDirectory::Public:
            return standard(QS::PublicShareLocation);
        case BaseDirectory::Video:
            return standard(QS::MoviesLocation);
        case BaseDirectory::Resource:
            // Resource is the executable's folder, so this case never answers nullopt.
            return QCoreApplication::applicationDirPath().toStdString();
        case BaseDirectory::Temp:
            return standard(QS::TempLocation);
        case BaseDirectory::AppConfig:
            return under(standard(QS::GenericConfigLocation), identifier);
        case BaseDirectory::AppData:
        case BaseDirectory::AppLocalData:
            return under(standard(QS::GenericDataLocation), identifier);
        case BaseDirectory::AppCache:
            return under(standard(QS::GenericCacheLocation), identifier);
        case BaseDirectory::AppLog:
            return under(under(standard(QS::GenericDataLocation), identifier), "logs");
        case BaseDirectory::Desktop:
            return standard(QS::DesktopLocation);
        case BaseDirectory::Executable: {
            // Only an absolute XDG_BIN_HOME is used. An empty or relative value falls back to
            // .local/bin under home.
            const QByteArray bin = qgetenv("XDG_BIN_HOME");
            if (!bin.isEmpty() && bin.startsWith('/')) return bin.toStdString();
            return under(home(), ".local/bin");
        }
        case BaseDirectory::Font:
            return under(standard(QS::GenericDataLocation), "fonts");
        case BaseDirectory::Home:
            return home();
        case BaseDirectory::Runtime: {
            // Runtime has no fallback: without an absolute XDG_RUNTIME_DIR, the folder is
            // undefined.
            const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
            if (runtime.isEmpty() || !runtime.startsWith('/')) return std::nullopt;
            return runtime.toStdString();
        }
        case BaseDirectory::Template:
            return standard(QS::TemplatesLocation);
    }
    // This is reached only for a value that none of the cases above names.
    return std::nullopt;
}

Result<Json> answer(const std::string& command, const Json& args, const std::string& identifier) {
    if (command == "resolve_directory") {
        // A missing key and a value that base_directory_from_code rejects both end in the same
        // error.
        const Json* code = args.contains("directory") ? &args["directory"] : nullptr;
        auto directory = code ? base_directory_from_code(*code) : std::nullopt;
        if (!directory) {
            return invalid_args("directory", command,
                                "expected a base directory number from 1 to " +
                                    std::to_string(kBaseDirectoryCount));
        }
        // The path may be absent; value_or below then makes it empty, so the answer is the base
        // folder's own path.
        auto path = optional_text_arg(args, command, "path", kMaxPathBytes);
        if (!path) return fail(path.error());
        auto base = base_directory_path(*directory, identifier);
        if (!base) {
            return fail(std::string("the ") + base_directory_name(*directory) +
                        " folder is not defined on this system");
        }
        const std::string relative = path.value().value_or("");
        // Only relative paths are accepted, and an absolute one is refused before any join.
        if (path_is_absolute(relative)) {
            return invalid_args("path", command, "expected a path relative to the base folder");
        }
        std::string joined = path_join({*base, relative});
        // One trailing slash is dropped, so "/home/u/" becomes "/home/u". A result of size 1 is
        // kept, so "/" stays the root.
        if (joined.size() > 1 && joined.back() == '/') joined.pop_back();
        return Json(joined);
    }
    if (command == "join" || command == "resolve") {
        // join and resolve both read a list of up to kMaxPathParts texts under paths. resolve also
        // passes the process's current directory to path_resolve.
        auto parts = text_list_arg(args, command, "paths", kMaxPathParts, kMaxPathBytes);
        if (!parts) return fail(parts.error());
        if (command == "join") return Json(path_join(parts.value()));
        return Json(path_resolve(parts.value(), QDir::currentPath().toStdString()));
    }
    // Every command that is left needs the path argument, so it is checked once here, before the
    // branches.
    auto path = path_arg(args, command, "path");
    if (!path) return fail(path.error());
    if (command == "normalize") return Json(path_normalize(path.value()));
    if (command == "dirname") return Json(path_dirname(path.value()));
    if (command == "extname") return Json(path_extname(path.value()));
    if (command == "is_absolute") return Json(path_is_absolute(path.value()));
    // basename
    auto suffix = optional_text_arg(args, command, "ext", kMaxPathBytes);
    // An absent ext stays nullopt and is handed to path_basename as it is.
    if (!suffix) return fail(suffix.error());
    return Json(path_basename(path.value(), suffix.value()));
}

}  // namespace

bool PathPlugin::handle(CommandCall& call, const ShellHandle& shell) {
    // std::less<> allows heterogeneous lookup in the set. A name outside the set returns false, so
    // the call can be offered to other plugins.
    static const std::set<std::string, std::less<>> commands = {
        "basename", "dirname",   "extname", "is_absolute",
        "join",     "normalize", "resolve", "resolve_directory"};
    if (!commands.contains(call.command)) return false;
    // The identifier is needed only for the App* folders. Every outcome, failures included,
    // settles the call, and the function then returns true.
    auto result =
        answer(call.command, args_object(call), shell->context().settings.bundle_identifier);
    call.responder.settle(std::move(result));
    return true;
}

}  // namespace kovala_framework
