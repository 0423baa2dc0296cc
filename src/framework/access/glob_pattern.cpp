/*
 * Compiles glob text into a shared token program and matches labels against it. compile merges
 * adjacent literal characters and runs of stars into single tokens, and hands each "[...]" to
 * parse_class. It also marks wildcard-free patterns, so that matches reduces them to one string
 * comparison. Otherwise matches walks the tokens with step and backtracks only to the most recent
 * star.
 */
#include "framework/access/glob_pattern.h"

#include <cstddef>

namespace kovala_framework {
namespace {

using Token = GlobPattern::Token;

void append_literal(std::vector<Token>& tokens, char c) {
    // Adjacent literal characters, escaped ones included, share one Literal token, so step
    // compares them with a single starts_with.
    if (tokens.empty() || tokens.back().kind != Token::Kind::Literal) {
        tokens.push_back(Token{Token::Kind::Literal, {}, false, {}});
    }
    tokens.back().literal.push_back(c);
}

// Parses "[...]" starting after the "["; returns the index just past the closing "]".
Result<std::size_t> parse_class(std::string_view text, std::size_t i, Token& token) {
    token.kind = Token::Kind::Class;
    if (i < text.size() && (text[i] == '!' || text[i] == '^')) {
        token.negated = true;
        ++i;
    }
    bool first = true;
    while (i < text.size()) {
        char c = text[i];
        // A ']' right after '[' or after the negation mark is a member, not the end: "[]a]" holds
        // ']' and 'a'.
        if (c == ']' && !first) return i + 1;
        first = false;
        if (c == '\\') {
            if (++i == text.size()) break;
            c = text[i];
        }
        auto low = static_cast<unsigned char>(c);
        auto high = low;
        // A '-' makes a range only when something other than ']' follows it, so in "[a-]" the '-'
        // is itself a member.
        if (i + 2 < text.size() && text[i + 1] == '-' && text[i + 2] != ']') {
            i += 2;
            if (text[i] == '\\') {
                if (++i == text.size()) break;
            }
            high = static_cast<unsigned char>(text[i]);
            // Ranges compare unsigned bytes, so "[z-a]" is refused instead of matching nothing.
            if (high < low) return fail("invalid range in character class");
        }
        token.ranges.emplace_back(low, high);
        ++i;
    }
    // Reached when the text ends before a closing ']', including after a trailing backslash.
    return fail("unclosed character class");
}

bool class_matches(const Token& token, unsigned char c) {
    bool in = false;
    for (const auto& [low, high] : token.ranges) {
        if (c >= low && c <= high) {
            in = true;
            break;
        }
    }
    // Negation flips the membership result: "[!a-c]" accepts 'd' but not 'b'.
    return in != token.negated;
}

// Consumes one token at text[pos]; returns the new position or npos.
std::size_t step(const Token& token, std::string_view text, std::size_t pos) {
    switch (token.kind) {
        case Token::Kind::Literal:
            return text.substr(pos).starts_with(token.literal) ? pos + token.literal.size()
                                                               : std::string_view::npos;
        case Token::Kind::AnyOne:
            return pos < text.size() ? pos + 1 : std::string_view::npos;
        case Token::Kind::Class:
            return pos < text.size() && class_matches(token, static_cast<unsigned char>(text[pos]))
                       ? pos + 1
                       : std::string_view::npos;
        case Token::Kind::AnyRun:
            break;
    }
    // AnyRun never reaches step because matches handles stars itself; this return keeps every path
    // returning a value.
    return std::string_view::npos;
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
    auto program = std::make_shared<Program>();
    program->source = std::string(text);
    auto& tokens = program->tokens;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '*') {
            // Runs of stars mean the same as one.
            if (tokens.empty() || tokens.back().kind != Token::Kind::AnyRun) {
                tokens.push_back(Token{Token::Kind::AnyRun, {}, false, {}});
            }
            ++i;
        } else if (c == '?') {
            tokens.push_back(Token{Token::Kind::AnyOne, {}, false, {}});
            ++i;
        } else if (c == '[') {
            Token token;
            auto next = parse_class(text, i + 1, token);
            if (!next)
                return fail("invalid glob pattern `" + program->source + "`: " + next.error());
            tokens.push_back(std::move(token));
            i = next.value();
        } else if (c == '\\') {
            if (i + 1 == text.size()) {
                return fail("invalid glob pattern `" + program->source +
                            "`: dangling escape at the end");
            }
            append_literal(tokens, text[i + 1]);
            i += 2;
        } else {
            append_literal(tokens, c);
            ++i;
        }
    }
    // An empty pattern becomes a literal with empty text, so it matches only the empty label.
    if (tokens.empty()) {
        program->literal = true;
    } else if (tokens.size() == 1 && tokens.front().kind == Token::Kind::Literal) {
        program->literal = true;
        program->literal_text = tokens.front().literal;
    }
    return GlobPattern(std::move(program));
}

bool GlobPattern::matches(std::string_view text) const {
    const Program& program = *program_;
    if (program.literal) return text == program.literal_text;

    const auto& tokens = program.tokens;
    std::size_t ti = 0;
    std::size_t pos = 0;
    std::size_t star_ti = std::string_view::npos;  // the last "*" seen, to retry from
    std::size_t star_pos = 0;
    while (true) {
        if (ti < tokens.size()) {
            // A star records the position where it began and first matches the empty run.
            if (tokens[ti].kind == Token::Kind::AnyRun) {
                star_ti = ti++;
                star_pos = pos;
                continue;
            }
            const std::size_t next = step(tokens[ti], text, pos);
            if (next != std::string_view::npos) {
                pos = next;
                ++ti;
                continue;
            }
        } else if (pos == text.size()) {
            return true;
        }
        // Mismatch: let the last "*" swallow one more character and retry after it.
        if (star_ti == std::string_view::npos || star_pos == text.size()) return false;
        // Example: for "a*b" against "axb", "b" fails at position 1, the star takes 'x', and "b"
        // then matches at position 2.
        pos = ++star_pos;
        ti = star_ti + 1;
    }
}

}  // namespace kovala_framework
