/*
 * Parses, orders and prints semantic versions. parse_semver peels off the build part at the first
 * '+', then the pre-release at the first '-', and then requires exactly three numeric core parts.
 * compare_semver compares the core numbers first, then the pre-release identifiers, using the same
 * split helper.
 */
#include "framework/plugins/updater/semver.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace kovala_framework::updater {

namespace {

bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Always returns at least one part: an empty string gives one empty part, and "a..b" gives "a",
// "", "b". That is how empty identifiers get rejected.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

bool parse_number(std::string_view s, std::uint64_t& out) {
    // Rejects leading zeros such as "01" but not "0"; a value beyond 64 bits fails from_chars as
    // out of range.
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// numeric_rule forbids leading zeros in all-digit identifiers; build metadata is checked without
// it.
bool valid_dotted(std::string_view s, bool numeric_rule) {
    for (auto part : split(s, '.')) {
        if (!is_identifier(part)) return false;
        if (numeric_rule && is_digits(part) && part.size() > 1 && part.front() == '0') return false;
    }
    return true;
}

}  // namespace

Result<SemanticVersion> parse_semver(std::string_view text) {
    auto invalid = [&] { return fail("invalid version \"" + std::string(text) + "\""); };
    std::string_view rest = text;
    SemanticVersion version;

    // The build part is cut first because it may itself contain '-': "1.0.0-rc.1+b-5" gives build
    // "b-5", then pre-release "rc.1".
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        const auto build = rest.substr(plus + 1);
        if (!valid_dotted(build, false)) return invalid();
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // The first '-' starts the pre-release, so "1.0.0-a-b" has pre-release "a-b".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        const auto pre = rest.substr(dash + 1);
        if (!valid_dotted(pre, true)) return invalid();
        version.pre_release = std::string(pre);
        rest = rest.substr(0, dash);
    }
    const auto core = split(rest, '.');
    if (core.size() != 3 || !parse_number(core[0], version.major) ||
        !parse_number(core[1], version.minor) || !parse_number(core[2], version.patch)) {
        return invalid();
    }
    return version;
}

std::strong_ordering compare_semver(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // When either pre-release is empty, comparing the flags ranks a release higher: empty against
    // non-empty gives true <=> false, which is greater.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    const auto left = split(a.pre_release, '.');
    const auto right = split(b.pre_release, '.');
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
        const bool left_numeric = is_digits(left[i]);
        const bool right_numeric = is_digits(right[i]);
        if (left_numeric && right_numeric) {
            // Numeric identifiers have no leading zeros, so length then text orders them.
            if (auto c = left[i].size() <=> right[i].size(); c != 0) return c;
        } else if (left_numeric != right_numeric) {
            // A numeric identifier ranks below an alphanumeric one.
            return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        if (auto c = left[i].compare(right[i]) <=> 0; c != 0) return c;
    }
    // When the leading identifiers are equal, the one with more identifiers ranks higher: "alpha"
    // < "alpha.1".
    return left.size() <=> right.size();
}

std::string to_string(const SemanticVersion& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    if (!version.pre_release.empty()) text += "-" + version.pre_release;
    if (!version.build.empty()) text += "+" + version.build;
    return text;
}

}  // namespace kovala_framework::updater
