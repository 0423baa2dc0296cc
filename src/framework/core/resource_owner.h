#pragma once
// A plugin that hands pages ids of native resources (an offered update, say) and releases one
// when the page closes it through "plugin:resources|close".
#include <cstdint>

namespace kovala_framework {

class ResourceOwner {
  public:
    virtual ~ResourceOwner() = default;
    // False when the id is not one of this owner's.
    virtual bool close_resource(std::uint64_t rid) = 0;
};

}  // namespace kovala_framework
