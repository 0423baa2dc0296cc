#pragma once
// A directory of the test's own under /tmp, removed with everything in it at the end.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kovala_framework::testing_support {

class TempDirectory {
  public:
    TempDirectory() {
        char pattern[] = "/tmp/kovala-instance-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace kovala_framework::testing_support
