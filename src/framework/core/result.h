/*
 * Holds either a value or an Error's text in a variant; the implicit constructors let a function
 * return a plain T or fail(...) directly, and callers check ok() or the bool before asking for
 * value() or error().
 */
#pragma once
// A value or a display text: how the program's own code reports failures.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kovala_framework {

struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    // std::get throws std::bad_variant_access on the other alternative, so value() on a failure,
    // or error() on a success, throws.
    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const std::string& error() const { return std::get<Error>(state_).message; }

  private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    // failed_ is kept apart from the text, so fail("") still reads as a failure.
    Result(Error error) : error_(std::move(error.message)), failed_(true) {}  // NOLINT

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

  private:
    std::string error_;
    bool failed_ = false;
};

inline Error fail(std::string message) {
    return Error{std::move(message)};
}

}  // namespace kovala_framework
