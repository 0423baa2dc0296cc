#pragma once
// Assets compiled into the program at build time: the application's own pages, the default
// window icon and the page-global scripts.
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/core/app_context.h"

namespace kovala_desktop_lib {

// The application's own pages (Brotli-compressed), built once; lent to build_app_context.
const kovala_framework::EmbeddedPageTable& embedded_page_table();

// The first bundle icon as RGBA pixels, which live as long as the program.
kovala_framework::IconImage embedded_window_icon();

// The page-global scripts: the framework's own, then the link opener's, process control's and
// the updater's.
std::span<const std::string_view> embedded_page_scripts();

}  // namespace kovala_desktop_lib
