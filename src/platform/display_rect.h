#pragma once
// A rectangle in global display points: the coordinate space shared by all displays, in which
// the pointer is placed.

namespace kovala_desktop_lib::platform {

struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};

}  // namespace kovala_desktop_lib::platform
