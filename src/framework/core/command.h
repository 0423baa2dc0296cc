#pragma once
// One command call from a page, as the bridge hands it to a handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/core/json.h"
#include "framework/core/result.h"

namespace kovala_framework {

// What every command answers: success with a JSON value, or an error text that the page
// receives as the rejection reason.
class CommandResult {
  public:
    static CommandResult success(Json value = nullptr) {
        return CommandResult(std::move(value), true);
    }
    static CommandResult failure(std::string text) {
        return CommandResult(Json(std::move(text)), false);
    }

    bool ok() const { return ok_; }
    const Json& value() const { return value_; }  // the success value or the error text
    std::string error_text() const {
        return value_.is_string() ? value_.get<std::string>() : value_.dump();
    }

  private:
    CommandResult(Json value, bool ok) : value_(std::move(value)), ok_(ok) {}
    Json value_;
    bool ok_;
};

// The argument payload: a JSON value, or raw bytes when the page passed an array buffer,
// a typed array or an array as the whole argument.
using Bytes = std::vector<std::uint8_t>;
using InvokePayload = std::variant<Json, Bytes>;

struct CallOrigin {
    bool local = false;  // one of the application's own embedded pages
    std::string url;     // the calling page's full URL
};

// Scope values attached to the grants that allowed a call.
struct GrantScope {
    std::vector<Json> allow_values;
    std::vector<Json> deny_values;
};

// Answers one call exactly once. The sink may be called from any thread; it carries the answer
// back to the page. A responder dropped unanswered rejects the call, so a page never waits forever.
class Responder {
  public:
    using Sink = std::function<void(CommandResult)>;

    Responder() = default;
    explicit Responder(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&& other) noexcept {
        if (this != &other) {
            drop();
            sink_ = std::move(other.sink_);
        }
        return *this;
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder() { drop(); }

    bool answered() const { return !sink_; }
    void respond(CommandResult result) {
        if (auto sink = std::move(sink_)) (*sink)(std::move(result));
    }
    void resolve(Json value = nullptr) { respond(CommandResult::success(std::move(value))); }
    void reject(std::string text) { respond(CommandResult::failure(std::move(text))); }
    // Resolves with the value or rejects with the error text.
    void settle(Result<Json> result) {
        if (result) {
            resolve(std::move(result).value());
        } else {
            reject(result.error());
        }
    }

  private:
    void drop() { respond(CommandResult::failure("the command ended without an answer")); }
    std::shared_ptr<Sink> sink_;
};

struct CommandCall {
    std::string command;  // the command name; for plugin commands the part after "|"
    InvokePayload payload;
    std::string window_label;
    std::string webview_label;
    std::uint64_t document = 0;  // the calling window's document number (see documents_ended)
    CallOrigin origin;
    std::vector<GrantScope> scopes;  // scopes of the grants that allowed the call
    Responder responder;
};

}  // namespace kovala_framework
