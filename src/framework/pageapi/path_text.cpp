/*
 * Path operations done on text alone, with nothing looked up on disk. segments splits a path on
 * "/" and drops empty pieces. path_normalize folds "." and ".." over those pieces; join and
 * resolve build a string and pass it through normalize. dirname, basename and extname work from
 * the raw text, the last two through last_segment.
 */
#include "framework/pageapi/path_text.h"

namespace kovala_framework {

namespace {

// Empty pieces from repeated, leading or trailing slashes are skipped, so "/a//b/" gives ["a",
// "b"] and "" or "/" gives none. The views point into the caller's text and are valid only while
// it lives.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The last segment of a path without its trailing separators.
std::string_view last_segment(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // After trimming, a path of slashes alone is "/", which has no last segment, so basename and
    // extname of "///" are both empty.
    if (path == "/") return {};
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool path_is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string path_normalize(std::string_view path) {
    if (path.empty()) return ".";
    const bool absolute = path_is_absolute(path);
    const bool trailing = path.back() == '/';
    std::vector<std::string_view> kept;
    for (std::string_view part : segments(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // A ".." cancels the last real segment but never an earlier kept "..", so "a/../../.."
            // becomes "../..".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(part);
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    // Everything cancelled in a relative path: "a/.." gives "." and "a/../" gives "./".
    if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
    // An absolute path whose segments all cancel leaves out as "/", which must not gain a second
    // slash.
    if (trailing && out != "/") out += '/';
    return out;
}

// An absolute part in the middle does not restart the path: ["a", "/b"] joins to "a//b" and
// normalises to "a/b".
std::string path_join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return path_normalize(joined);
}

std::string path_resolve(const std::vector<std::string>& parts, std::string_view base) {
    std::string resolved;
    bool absolute = false;
    // Parts are taken from the last one back, each put in front, stopping after the first absolute
    // one: ["/x", "/y", "z"] gives "/y/z".
    for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
        if (it->empty()) continue;
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
        absolute = path_is_absolute(*it);
    }
    // Without an absolute part, base goes in front: ["a"] with base "/home" gives "/home/a", and
    // only empty parts give "/home".
    if (!absolute) resolved = std::string(base) + (resolved.empty() ? "" : "/" + resolved);
    std::string out = path_normalize(resolved);
    // The trailing separator that normalize keeps is removed here, except on the root "/".
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string path_dirname(std::string_view path) {
    if (path.empty()) return ".";
    const bool absolute = path_is_absolute(path);
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    std::string_view folder = path.substr(0, slash);
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    // "/a" leaves an empty folder and "//a" leaves "/", both answered "/" for an absolute path.
    if (folder.empty() || folder == "/") return absolute ? "/" : ".";
    return std::string(folder);
}

std::string path_basename(std::string_view path, std::optional<std::string_view> suffix) {
    std::string_view name = last_segment(path);
    // The suffix must be strictly shorter than the segment: ("a.txt", ".txt") gives "a", but
    // (".txt", ".txt") stays ".txt".
    if (suffix && !suffix->empty() && name.size() > suffix->size() && name.ends_with(*suffix)) {
        name.remove_suffix(suffix->size());
    }
    return std::string(name);
}

std::string path_extname(std::string_view path) {
    const std::string_view name = last_segment(path);
    const std::size_t dot = name.rfind('.');
    // ".bashrc" has its dot at 0 and gives ""; ".." has its last dot at 1, so it needs its own
    // test. "a.b.c" gives ".c" and "a." gives ".".
    if (dot == std::string_view::npos || dot == 0 || name == "..") return "";
    return std::string(name.substr(dot));
}

}  // namespace kovala_framework
