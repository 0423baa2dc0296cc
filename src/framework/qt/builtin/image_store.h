#pragma once
// Images a page made or decoded, kept as RGBA until the page closes them. Menus and tray icons
// take their icons from here too.
#include <QIcon>
#include <QImage>
#include <cstdint>
#include <map>
#include <string_view>

#include "framework/core/command.h"
#include "framework/core/result.h"
#include "framework/qt/builtin/page_resource_ids.h"

namespace kovala_framework {

class ImageStore {
  public:
    // Keeps the image (converted to RGBA) and answers its id.
    Result<std::uint64_t> add(QImage image, std::string_view command, PageOwner owner);
    const QImage* find(std::uint64_t rid) const;
    bool remove(std::uint64_t rid);
    void release(std::string_view window, std::optional<std::uint64_t> kept);

    // Decoders check the stated size before any pixel memory is taken.
    static Result<QImage> decode_bytes(const Bytes& bytes, std::string_view command);
    static Result<QImage> decode_file(const std::string& path, std::string_view command);
    // An icon given as an image id, encoded bytes (a list of numbers) or a file path.
    Result<QIcon> icon_from(const Json& value, std::string_view command, const char* key) const;

  private:
    struct Stored {
        QImage image;
        PageOwner owner;
    };
    std::map<std::uint64_t, Stored> images_;
    std::size_t total_bytes_ = 0;
};

}  // namespace kovala_framework
