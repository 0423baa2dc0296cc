// Arbitrary key, labels and page URL -> the access check of the program's grants, plus the URL
// and pattern parsers on the raw bytes. The quick path of URL matching must agree with matching
// the fully parsed URL, normalising must be stable, and check and find_grants must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/build_app_context.h"
#include "framework/access/access_authority.h"
#include "framework/access/glob_pattern.h"
#include "framework/access/url.h"
#include "framework/access/url_pattern.h"

namespace {

using namespace kovala_framework;

const AppContext& context() {
    static const AppContext built =
        kovala_desktop_lib::build_app_context(kovala_desktop_lib::embedded_page_table());
    return built;
}

const UrlPattern& origin_pattern() {
    static const UrlPattern pattern = UrlPattern::compile("https://app.kovala.example").value();
    return pattern;
}

// Splits at the first newline; the rest stays for the next field.
std::string_view take_line(std::string_view& rest) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    (void)GlobPattern::compile(input);
    (void)UrlPattern::compile(input);
    if (auto url = Url::parse(input)) {
        const std::string href = url.value().href();
        auto again = Url::parse(href);
        if (!again || again.value().href() != href) std::abort();
        if (origin_pattern().matches(input) != origin_pattern().matches(url.value())) std::abort();
    } else if (origin_pattern().matches(input)) {
        std::abort();  // an address that does not parse matches nothing
    }

    std::string_view rest = input;
    const std::string_view key = take_line(rest);
    const std::string_view window = take_line(rest);
    const std::string_view webview = take_line(rest);
    const bool local = !rest.empty() && rest.front() == 'L';
    const CallOrigin origin{local, std::string(rest)};
    const AccessAuthority& authority = *context().access_authority;
    auto decision = authority.check(key, window, webview, origin);
    auto grants = authority.find_grants(key, window, webview, origin);
    if (decision.ok() != grants.has_value()) std::abort();
    if (!decision.ok() &&
        decision.error() != "Command " + std::string(key) + " not allowed by ACL") {
        std::abort();
    }
    return 0;
}
