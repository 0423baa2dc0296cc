// Prints how many tasks the application's shared runtime runs at once, as the product sizes it,
// so the share tests expect what the build does rather than a number of their own.
#include <cstdio>

#include "framework/core/runtime.h"

int main() {
    std::printf("%zu\n", kovala_framework::Runtime::kDefaultMaxWorkers);
    return 0;
}
