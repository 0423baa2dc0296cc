#pragma once
// Shell-style glob patterns for window and web-view labels: "*" matches any run of characters
// (the empty run too), "?" one character, "[...]" one character of a class ("[!...]" or "[^...]"
// negates, "a-z" is a range), and "\" takes the next character literally. Matching is
// case-sensitive and compares bytes.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/result.h"

namespace kovala_framework {

class GlobPattern {
  public:
    static Result<GlobPattern> compile(std::string_view text);

    bool matches(std::string_view text) const;
    const std::string& text() const { return program_->source; }

    struct Token;

  private:
    struct Program {
        std::string source;
        std::vector<Token> tokens;
        bool literal = false;  // no wildcard at all: a plain comparison decides
        std::string literal_text;
    };
    explicit GlobPattern(std::shared_ptr<const Program> program) : program_(std::move(program)) {}

    // Compiled once and shared: grants hand out copies of their patterns on every call.
    std::shared_ptr<const Program> program_;
};

struct GlobPattern::Token {
    enum class Kind { Literal, AnyOne, AnyRun, Class };
    Kind kind = Kind::Literal;
    std::string literal;                                          // Literal only
    bool negated = false;                                         // Class only
    std::vector<std::pair<unsigned char, unsigned char>> ranges;  // Class only, inclusive
};

}  // namespace kovala_framework
