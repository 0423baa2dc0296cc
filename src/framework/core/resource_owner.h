#pragma once
// A plugin that hands pages ids of native resources (an offered update, say) and releases one
// when the page closes it through "plugin:resources|close", or when its document goes.
#include <cstdint>
#include <string>

namespace kovala_framework {

class ResourceOwner {
  public:
    virtual ~ResourceOwner() = default;
    // False when the id is not one of this owner's.
    virtual bool close_resource(std::uint64_t rid) = 0;
    // The window's documents numbered below `next_document` are gone (it loaded another one);
    // with `closed` the window itself is gone. Resources only those documents knew can go.
    virtual void documents_ended(const std::string& /*window*/, std::uint64_t /*next_document*/,
                                 bool /*closed*/) {}
};

}  // namespace kovala_framework
