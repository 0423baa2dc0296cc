#include "lib/run.h"

#include <cstdlib>

namespace kovala_desktop_lib {

void run() { std::exit(0); }

}  // namespace kovala_desktop_lib
