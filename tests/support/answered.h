#pragma once
// Waits on a future with a generous limit. A test that shows "gives up at once" makes the other
// side endless, so a regression would otherwise hang until the test preset's timeout and name
// nothing; this fails with what did not answer instead.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string_view>

namespace kovala_test {

// Well below every test preset's timeout, well above anything a busy machine needs.
inline constexpr std::chrono::seconds kAnswerLimit{120};

template <class Future>
::testing::AssertionResult answered(const Future& future, std::string_view what,
                                    std::chrono::seconds limit = kAnswerLimit) {
    if (future.wait_for(limit) == std::future_status::ready) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << what << " did not answer within " << limit.count() << " s";
}

}  // namespace kovala_test
