#pragma once
// Sets an environment variable (or, with nullptr, removes it) for the life of the object, then
// puts back the old value.
#include <cstdlib>
#include <optional>
#include <string>

namespace kovala_test {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(name, value);
    }
    ~ScopedEnv() { set(name_.c_str(), old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Sets (or, with nullptr, removes) the variable for good.
    static void set(const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace kovala_test
