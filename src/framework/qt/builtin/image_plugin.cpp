/*
 * Handles image commands. new, from_bytes and from_path build a QImage and share one tail that
 * turns a failure into a rejection and a success into a store entry owned by the calling page.
 * rgba and size read an image already stored under its id. initialize sets a process-wide decoder
 * allocation limit; the builder calls initialize_plugins before the event loop runs.
 */
#include "framework/qt/builtin/image_plugin.h"

#include <QImageReader>
#include <cstring>

#include "framework/core/invalid_args.h"
#include "framework/pageapi/page_args.h"

namespace kovala_framework {

namespace {

// Pixels go to the page as a JSON list, about four text bytes per pixel byte.
constexpr std::size_t kMaxRgbaAnswerBytes = 16ull * 1024 * 1024;

Result<QImage> image_from_pixels(const Json& args) {
    const Json* width = args.contains("width") ? &args["width"] : nullptr;
    const Json* height = args.contains("height") ? &args["height"] : nullptr;
    if (!width || !width->is_number_integer())
        return invalid_args("width", "new", "expected a whole number of pixels");
    if (!height || !height->is_number_integer())
        return invalid_args("height", "new", "expected a whole number of pixels");
    // The size is checked before the pixel list is read, so byte_list_arg can be capped at the
    // expected length. Example: a 2 x 3 image expects 24 bytes, four per pixel.
    auto size = check_image_size("new", width->get<std::int64_t>(), height->get<std::int64_t>());
    if (!size) return fail(size.error());
    const std::size_t expected = size.value().rgba_bytes();
    auto rgba = byte_list_arg(args, "new", "rgba", expected);
    if (!rgba) return fail(rgba.error());
    // The cap alone lets a shorter list through, so the exact length is required here; the row
    // copies below rely on it.
    if (rgba.value().size() != expected) {
        return invalid_args("rgba", "new",
                            "expected " + std::to_string(expected) + " bytes for a " +
                                std::to_string(size.value().width) + " x " +
                                std::to_string(size.value().height) + " image");
    }
    QImage image(static_cast<int>(size.value().width), static_cast<int>(size.value().height),
                 QImage::Format_RGBA8888);
    if (image.isNull()) return fail("not enough memory for the image");
    // The source is tightly packed, so row r starts at r * width * 4 bytes. Each row goes to its
    // own scan line.
    for (int row = 0; row < image.height(); ++row) {
        std::memcpy(image.scanLine(row),
                    rgba.value().data() + static_cast<std::size_t>(row) * image.width() * 4,
                    static_cast<std::size_t>(image.width()) * 4);
    }
    return image;
}

}  // namespace

Result<void> ImagePlugin::initialize(const ShellHandle&) {
    // Decoders refuse anything that would need more than the largest image a page may hold.
    QImageReader::setAllocationLimit(static_cast<int>(kMaxImagePixels * 4 / (1024 * 1024)) + 1);
    return {};
}

bool ImagePlugin::handle(CommandCall& call, const ShellHandle&) {
    const std::string& command = call.command;
    const Json& args = args_object(call);
    // made starts as a failure and each building branch overwrites it. The rgba and size branches
    // return before it is read.
    Result<QImage> made = fail("");
    if (command == "new") {
        made = image_from_pixels(args);
    } else if (command == "from_bytes") {
        // A payload sent as raw bytes is decoded directly. Otherwise the bytes come from the JSON
        // "bytes" list, capped at kMaxEncodedImageBytes.
        if (const auto* raw = std::get_if<Bytes>(&call.payload)) {
            made = ImageStore::decode_bytes(*raw, command);
        } else {
            auto bytes = byte_list_arg(args, command, "bytes", kMaxEncodedImageBytes);
            made = bytes ? ImageStore::decode_bytes(bytes.value(), command) : fail(bytes.error());
        }
    } else if (command == "from_path") {
        auto path = path_arg(args, command, "path");
        made = path ? ImageStore::decode_file(path.value(), command) : fail(path.error());
    } else if (command == "rgba" || command == "size") {
        auto rid = id_arg(args, command, "rid");
        if (!rid) {
            call.responder.reject(rid.error());
            return true;
        }
        const QImage* image = store_->find(rid.value());
        if (!image) {
            call.responder.reject("image id " + std::to_string(rid.value()) + " is invalid");
            return true;
        }
        if (command == "size") {
            call.responder.resolve({{"width", image->width()}, {"height", image->height()}});
        } else if (static_cast<std::size_t>(image->sizeInBytes()) > kMaxRgbaAnswerBytes) {
            call.responder.reject("the image is too large to send to the page as pixels (" +
                                  std::to_string(image->sizeInBytes()) + " bytes; at most " +
                                  std::to_string(kMaxRgbaAnswerBytes) + ")");
        } else {
            const auto* bits = image->constBits();
            call.responder.resolve(
                Json(std::vector<std::uint8_t>(bits, bits + image->sizeInBytes())));
        }
        return true;
    } else {
        return false;
    }
    if (!made) {
        call.responder.reject(made.error());
        return true;
    }
    // The owner taken from the call lets release_page_resources drop the image later for that
    // page's window.
    auto rid = store_->add(std::move(made).value(), command, PageOwner::of(call));
    if (!rid) {
        call.responder.reject(rid.error());
        return true;
    }
    call.responder.resolve(rid.value());
    return true;
}

}  // namespace kovala_framework
