#include "framework/qt/web_sandbox.h"

#include <stdlib.h>
#include <unistd.h>

namespace kovala_framework {

namespace {
constexpr const char* kSandboxSwitch = "QTWEBENGINE_DISABLE_SANDBOX";
}

std::optional<std::string> allow_web_engine_as_root() {
    if (::getuid() != 0 && ::geteuid() != 0) return std::nullopt;
    if (::getenv(kSandboxSwitch) != nullptr) return std::nullopt;
    ::setenv(kSandboxSwitch, "1", 1);
    return "[kovala] running as root, so the web content sandbox is off; start Kovala as an "
           "ordinary user to keep it on";
}

}  // namespace kovala_framework
