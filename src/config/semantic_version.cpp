/*
 * Parses semantic version text into a SemanticVersion. It splits off build metadata at the first
 * '+', then a pre-release at the first '-' of what remains, and checks each as dot-separated
 * identifiers with check_identifiers. Last, it reads exactly three dot-separated decimal numbers
 * through parse_number. Any failure returns a Result error that names the part that went wrong.
 */
#include "config/semantic_version.h"

#include <charconv>
#include <string>

namespace kovala_desktop_lib {
namespace {

using kovala_framework::fail;
using kovala_framework::Result;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Requires a non-empty run of ASCII digits with no leading zero ("0" is fine, "01" is not).
// Because digits are checked first, from_chars can then fail only by overflow, e.g. on
// "18446744073709551616".
Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
    if (text.empty()) return fail("empty string, expected a semver version");
    for (char c : text) {
        if (!is_digit(c)) return fail("unexpected character in " + std::string(what));
    }
    if (text.size() > 1 && text.front() == '0') {
        return fail("invalid leading zero in " + std::string(what));
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return fail("value of " + std::string(what) + " exceeds the 64-bit range");
    }
    return value;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones in a pre-release take no leading zero.
Result<void> check_identifiers(std::string_view text, bool pre_release) {
    const std::string_view what = pre_release ? "pre-release identifier" : "build metadata";
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        // When no dot remains, dot - start is huge and substr simply takes the rest of the text.
        const std::string_view part = text.substr(start, dot - start);
        // Catches an empty list, "a..b" and a trailing dot alike.
        if (part.empty()) return fail("empty identifier segment in " + std::string(what));
        bool numeric = true;
        for (char c : part) {
            const bool alnum = is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!alnum && c != '-') return fail("unexpected character in " + std::string(what));
            numeric = numeric && is_digit(c);
        }
        // Build metadata may keep leading zeros, and mixed parts such as "0a" are not numeric, so
        // only an all-digit pre-release part like "01" is refused.
        if (pre_release && numeric && part.size() > 1 && part.front() == '0') {
            return fail("invalid leading zero in " + std::string(what));
        }
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

}  // namespace

Result<kovala_framework::SemanticVersion> parse_semantic_version(std::string_view text) {
    kovala_framework::SemanticVersion version;
    std::string_view core = text;
    // Build metadata is split off first, so a '-' inside it never starts a pre-release:
    // "1.2.3-rc.1+b-7" gives build "b-7" and pre-release "rc.1".
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (auto ok = check_identifiers(version.build, false); !ok) return fail(ok.error());
        core = core.substr(0, plus);
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (auto ok = check_identifiers(version.pre_release, true); !ok) return fail(ok.error());
        core = core.substr(0, dash);
    }
    std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
    const std::string_view names[] = {"major version number", "minor version number",
                                      "patch version number"};
    for (int i = 0; i < 3; ++i) {
        const auto dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return fail(i < 2 ? "unexpected end of input while parsing " + std::string(names[i])
                              : std::string("unexpected character after patch version number"));
        }
        auto number = parse_number(core.substr(0, dot), names[i]);
        if (!number) return fail(number.error());
        *fields[i] = number.value();
        core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
    }
    return version;
}

}  // namespace kovala_desktop_lib
