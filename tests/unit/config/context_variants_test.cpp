// Contexts built with other build settings: a web app origin that does not parse, and no
// default window icon.
#include <gtest/gtest.h>

#include "config/build_app_context.h"

namespace kovala_desktop_lib {
namespace {

#if defined(KOVALA_EXPECT_BAD_ORIGIN)
TEST(ContextVariants, BadOriginReportsAndThrows) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(build_app_context(embedded_page_table()), ContextBuildFailure);
    const std::string stderr_text = testing::internal::GetCapturedStderr();
    // The start-up thread's failure report: thread, source position, then the parser's error.
    EXPECT_TRUE(stderr_text.starts_with("thread '")) << stderr_text;
    EXPECT_NE(stderr_text.find("build_app_context.cpp:"), std::string::npos) << stderr_text;
    EXPECT_TRUE(stderr_text.ends_with(":\ninvalid domain character\n")) << stderr_text;
}
#else
TEST(ContextVariants, NoDefaultWindowIcon) {
    const auto context = build_app_context(embedded_page_table());
    EXPECT_FALSE(context.default_window_icon);
    EXPECT_TRUE(context.access_authority);
}
#endif

}  // namespace
}  // namespace kovala_desktop_lib
