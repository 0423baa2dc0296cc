/*
 * Checks that guarded_call turns whatever a handler throws into a single failure answer of the
 * form key + " failed: " + reason. A JSON type error, a standard exception and any other thrown
 * value each get their own reason. A handler that answered before throwing keeps its own answer.
 * If the handler moved the responder away, guarded_call adds nothing. recorded_call wires the
 * responder to append to a shared vector, so each case can count the answers it got.
 */
#include "framework/core/guarded_call.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kovala_framework {
namespace {

struct Answer {
    bool ok;
    Json value;
};

// A call whose answers are recorded.
CommandCall recorded_call(std::shared_ptr<std::vector<Answer>> answers) {
    CommandCall call;
    call.responder = Responder([answers](CommandResult result) {
        answers->push_back({result.ok(), result.value()});
    });
    return call;
}

TEST(GuardedCall, WhateverAHandlerThrowsBecomesTheCallsOnlyAnswer) {
    const std::string key = "plugin:tray|set_icon_with_as_template";
    struct Case {
        const char* what;
        std::function<void(CommandCall&)> handler;
        std::vector<std::pair<bool, Json>> answers;
    };
    const Case cases[] = {
        {"a JSON type error",
         [](CommandCall&) { (void)Json(nullptr).get<bool>(); },
         {{false, key + " failed: its arguments do not fit: [json.exception.type_error.302] "
                        "type must be boolean, but is null"}}},
        {"a standard exception",
         [](CommandCall&) { throw std::runtime_error("no such thing"); },
         {{false, key + " failed: no such thing"}}},
        {"anything else",
         [](CommandCall&) { throw 42; },
         {{false, key + " failed: an unknown error"}}},
        {"an answer, then a throw",
         [](CommandCall& call) {
             // The earlier success stands, and the later throw adds no second answer.
             call.responder.resolve(7);
             throw std::runtime_error("late");
         },
         {{true, 7}}},
        {"the responder kept elsewhere, then a throw: the keeper's answer stands",
         [](CommandCall& call) {
             // The local responder is destroyed unanswered during unwinding. The only recorded
             // answer is the "ended without an answer" failure, and guarded_call adds none because
             // call.responder was moved out.
             Responder kept = std::move(call.responder);
             throw std::runtime_error("while keeping");
         },
         {{false, "the command ended without an answer"}}},
        {"no throw", [](CommandCall& call) { call.responder.resolve("fine"); }, {{true, "fine"}}},
    };
    for (const auto& c : cases) {
        auto answers = std::make_shared<std::vector<Answer>>();
        CommandCall call = recorded_call(answers);
        guarded_call(call, key, c.handler);
        // Checking the count first catches both a missing answer and a duplicate one.
        ASSERT_EQ(answers->size(), c.answers.size()) << c.what;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            EXPECT_EQ((*answers)[i].ok, c.answers[i].first) << c.what;
            EXPECT_EQ((*answers)[i].value, c.answers[i].second) << c.what;
        }
    }
}

}  // namespace
}  // namespace kovala_framework
