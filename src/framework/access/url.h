#pragma once
// An absolute URL split into its parts, far enough to validate configured addresses and to match
// the addresses of calling pages. Special schemes (http, https, ws, wss, ftp, file) need an
// authority; their scheme and host compare without case and their default port is dropped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/result.h"

namespace kovala_framework {

// The parts of a URL as they appear in its text, not normalised.
struct UrlParts {
    std::string_view scheme;
    std::string_view username;
    std::string_view password;
    std::string_view host;  // an IPv6 address keeps its brackets
    std::string_view port;  // digits, or empty
    std::string_view path;
    std::string_view query;     // without the "?"
    std::string_view fragment;  // without the "#"
    bool has_authority = false;
    bool has_query = false;
    bool has_fragment = false;
    bool path_may_have_dots = false;  // holds "." or "%": may need normalising
};

// Splits and validates `text`; the views point into it.
Result<UrlParts> split_url(std::string_view text);

bool is_special_scheme(std::string_view lower_scheme);
// The scheme's default port, or none (also for non-special schemes).
std::optional<std::uint16_t> default_port(std::string_view lower_scheme);

class Url {
  public:
    static Result<Url> parse(std::string_view text);

    const std::string& scheme() const { return scheme_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    const std::string& host() const { return host_; }
    std::optional<std::uint16_t> port() const { return port_; }  // absent: the default port
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // The normalised text form.
    std::string href() const;

  private:
    Url() = default;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    bool has_authority_ = false;
};

// Removes "." and ".." segments (also written "%2e") from a path that begins with "/".
std::string remove_dot_segments(std::string_view path);
bool has_dot_segments(std::string_view path);

}  // namespace kovala_framework
