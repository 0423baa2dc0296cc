/*
 * Answers monitor_from_point, and rejects the Android-only activity_name and iOS-only
 * scene_identifier with explanatory texts. For a point, it scales each screen's logical geometry
 * by that screen's own pixel ratio. It resolves the first screen that contains the point as a
 * monitor record, or null when none does.
 */
#include "framework/qt/builtin/window_extras.h"

#include <QGuiApplication>
#include <QScreen>

#include "framework/pageapi/page_args.h"

namespace kovala_framework {

namespace {

Json monitor_json(const QScreen& screen) {
    // The factor belongs to this screen, so monitors with different ratios each report sizes and
    // positions in their own physical pixels.
    const double scale = screen.devicePixelRatio();
    const QRect geometry = screen.geometry();
    return {{"name", screen.name().toStdString()},
            {"size",
             {{"width", static_cast<int>(geometry.width() * scale)},
              {"height", static_cast<int>(geometry.height() * scale)}}},
            {"position",
             {{"x", static_cast<int>(geometry.x() * scale)},
              {"y", static_cast<int>(geometry.y() * scale)}}},
            {"scaleFactor", scale}};
}

}  // namespace

bool handle_window_extras(CommandCall& call, App&) {
    if (call.command == "activity_name") {
        call.responder.reject("activity names exist only on Android; this platform has none");
        return true;
    }
    if (call.command == "scene_identifier") {
        call.responder.reject("scene identifiers exist only on iOS; this platform has none");
        return true;
    }
    if (call.command != "monitor_from_point") return false;
    const Json& args = args_object(call);
    auto x = coordinate_arg(args, call.command, "x");
    auto y = coordinate_arg(args, call.command, "y");
    if (!x || !y) {
        // Reports x's error when x is bad, otherwise y's.
        call.responder.reject(!x ? x.error() : y.error());
        return true;
    }
    // The point is in physical pixels; each screen's area is scaled by its own factor.
    for (const QScreen* screen : QGuiApplication::screens()) {
        const double scale = screen->devicePixelRatio();
        const QRectF area(screen->geometry().x() * scale, screen->geometry().y() * scale,
                          screen->geometry().width() * scale, screen->geometry().height() * scale);
        // The left and top edges are inside and the right and bottom edges outside, so a point on
        // a shared border matches one screen. For example, a 1920-wide screen at x 0 with scale 1
        // holds x below 1920, and x 1920 goes to its right neighbour.
        if (x.value() >= area.left() && x.value() < area.left() + area.width() &&
            y.value() >= area.top() && y.value() < area.top() + area.height()) {
            call.responder.resolve(monitor_json(*screen));
            return true;
        }
    }
    // A point off every screen is answered with null rather than rejected.
    call.responder.resolve(nullptr);
    return true;
}

}  // namespace kovala_framework
