#include "lib/run.h"

int main() {
    kovala_desktop_lib::run();
}
