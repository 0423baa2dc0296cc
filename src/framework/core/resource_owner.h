#pragma once
// A plugin that hands pages ids of native resources (an offered update, say) and releases one
// when the page closes it through "plugin:resources|close", or when its document goes.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kovala_framework {

class ResourceOwner {
  public:
    virtual ~ResourceOwner() = default;
    // False when the id is not one of this owner's.
    virtual bool close_resource(std::uint64_t rid) = 0;
    // What a page made goes with it: releases the resources made in `window` by any document
    // but `kept` (every one, when the window closed).
    virtual void release_page_resources(std::string_view /*window*/,
                                        std::optional<std::uint64_t> /*kept*/) {}
};

}  // namespace kovala_framework
