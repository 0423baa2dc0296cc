/*
 * Keeps the pages' images under resource ids within a count and byte budget, and decodes images
 * and icons from bytes or files. A full image has its size checked both as stated by the decoder
 * and as decoded, and is stored as RGBA8888. An icon is decoded straight down to at most 256
 * pixels a side. add, remove and release keep total_bytes_ equal to the summed size of the stored
 * images. icon_from accepts an image id, encoded bytes or a path.
 */
#include "framework/qt/builtin/image_store.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>

#include "framework/core/invalid_args.h"
#include "framework/pageapi/encoded_image.h"
#include "framework/pageapi/page_args.h"
#include "framework/pageapi/regular_file.h"
#include "framework/qt/builtin/page_resource_ids.h"

namespace kovala_framework {

namespace {

// This budget covers all stored images together, not each page; add refuses once either this or
// the image count would be exceeded.
constexpr std::size_t kMaxStoredBytes = 256ull * 1024 * 1024;
constexpr std::size_t kMaxStoredImages = 4096;
constexpr int kMaxIconSide = 256;
// 2048 x 2048: decoded in full and then scaled, such an icon costs 16 MiB for a moment.
constexpr std::uint64_t kMaxFullDecodeIconPixels = 4ull * 1024 * 1024;

Result<QImage> read_image(QImageReader& reader, std::string_view command) {
    // The size stated in the header lets an oversized image be refused before any pixel is
    // decoded. When the reader cannot tell the size, the check waits for the result.
    const QSize stated = reader.size();
    if (stated.isValid()) {
        auto size = check_image_size(command, stated.width(), stated.height());
        if (!size) return fail(size.error());
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return fail("the image could not be decoded: " + reader.errorString().toStdString());
    }
    // Checked again on the decoded image, since the stated size may be missing or differ from what
    // is decoded.
    auto size = check_image_size(command, image.width(), image.height());
    if (!size) return fail(size.error());
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// Icons are shown small; each icon keeps its own copy of the pixels, so a large image is scaled
// down here instead of living on in full size beside the stored one (outside its budget).
QIcon icon_of(const QImage& image) {
    // Images within 256 x 256 keep their size. A 1024 x 512 image becomes 256 x 128.
    if (image.width() <= kMaxIconSide && image.height() <= kMaxIconSide)
        return QIcon(QPixmap::fromImage(image));
    return QIcon(QPixmap::fromImage(
        image.scaled(kMaxIconSide, kMaxIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// The encoded image at a path a page gave.
Result<Bytes> read_file(const std::string& path, std::string_view command) {
    auto bytes = read_regular_file(path, kMaxEncodedImageBytes);
    // An empty error is reported as no image at the path. Any other error is reported against the
    // path argument.
    if (!bytes && bytes.error().empty()) return fail("no image at " + path);
    if (!bytes) return invalid_args("path", command, bytes.error());
    return bytes;
}

// An icon given encoded is decoded straight to icon size: a large picture never exists in full
// on the UI thread. Where the decoder can only scale after a full decode, the stated size must
// be small enough for that to be cheap.
Result<QIcon> decode_icon(const Bytes& bytes, std::string_view command, const char* key) {
    if (bytes.empty()) return invalid_args(key, command, "no image data");
    // fromRawData wraps the caller's bytes without copying, so the bytes must outlive the buffer
    // and reader; all three stay within this call.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize stated = reader.size();
    // Without a stated size the icon cannot be scaled while decoding, so it is refused rather than
    // decoded in full.
    if (!stated.isValid()) {
        return fail("the image could not be decoded: " + reader.errorString().toStdString());
    }
    auto size = check_image_size(command, stated.width(), stated.height());
    if (!size) return fail(size.error());
    if (stated.width() > kMaxIconSide || stated.height() > kMaxIconSide) {
        // Formats the decoder can scale while reading go ahead at any size check_image_size
        // allows. Other formats are decoded in full and may hold at most 4 Mi pixels. Example:
        // 4096 x 1024 passes, while 4096 x 2048 fails.
        if (!scales_while_decoding(bytes) &&
            std::uint64_t{size.value().width} * size.value().height > kMaxFullDecodeIconPixels) {
            return invalid_args(key, command,
                                "the icon is " + std::to_string(size.value().width) + " x " +
                                    std::to_string(size.value().height) +
                                    " pixels; icons other than PNG without interlacing or "
                                    "sequential JPEG may have at most " +
                                    std::to_string(kMaxFullDecodeIconPixels) + " pixels");
        }
        const QSize icon = stated.scaled(kMaxIconSide, kMaxIconSide, Qt::KeepAspectRatio);
        // expandedTo keeps a very thin image from scaling to nothing. Example: a stated 10000 x 10
        // scales to 256 x 0 and becomes 256 x 1.
        reader.setScaledSize(icon.expandedTo(QSize(1, 1)));
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return fail("the image could not be decoded: " + reader.errorString().toStdString());
    }
    // The decoded image usually fits already, so icon_of only wraps it. Its scaling still covers a
    // decoded size larger than the stated one.
    return icon_of(image);
}

}  // namespace

Result<std::uint64_t> ImageStore::add(QImage image, std::string_view command, PageOwner owner) {
    // The image is converted before it is measured, so the budget counts the bytes of the stored
    // format.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
    // Example: with 250 MiB stored, an 8 MiB image is refused however few images are open.
    if (images_.size() >= kMaxStoredImages || total_bytes_ + bytes > kMaxStoredBytes) {
        return fail(std::string(command) +
                    ": too many images are open; close some with resources.close");
    }
    const std::uint64_t rid = next_page_resource_id();
    images_.emplace(rid, Stored{std::move(image), std::move(owner)});
    total_bytes_ += bytes;
    return rid;
}

const QImage* ImageStore::find(std::uint64_t rid) const {
    auto it = images_.find(rid);
    return it == images_.end() ? nullptr : &it->second.image;
}

bool ImageStore::remove(std::uint64_t rid) {
    auto it = images_.find(rid);
    // An unknown or already closed id returns false and leaves the total unchanged.
    if (it == images_.end()) return false;
    total_bytes_ -= static_cast<std::size_t>(it->second.image.sizeInBytes());
    images_.erase(it);
    return true;
}

void ImageStore::release(std::string_view window, std::optional<std::uint64_t> kept) {
    for (auto it = images_.begin(); it != images_.end();) {
        // erase returns the next iterator, so the loop advances by itself only when it keeps an
        // image.
        if (it->second.owner.released_by(window, kept)) {
            total_bytes_ -= static_cast<std::size_t>(it->second.image.sizeInBytes());
            it = images_.erase(it);
        } else {
            ++it;
        }
    }
}

Result<QImage> ImageStore::decode_bytes(const Bytes& bytes, std::string_view command) {
    // Empty input is refused before a reader is built.
    if (bytes.empty()) return invalid_args("bytes", command, "no image data");
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return read_image(reader, command);
}

Result<QImage> ImageStore::decode_file(const std::string& path, std::string_view command) {
    auto bytes = read_file(path, command);
    if (!bytes) return fail(bytes.error());
    return decode_bytes(bytes.value(), command);
}

Result<QIcon> ImageStore::icon_from(const Json& value, std::string_view command,
                                    const char* key) const {
    // An unsigned number is a stored image id, an array is encoded bytes and a string is a path;
    // any other value is refused.
    if (value.is_number_unsigned()) {
        const QImage* image = find(value.get<std::uint64_t>());
        if (!image) return invalid_args(key, command, "no image with that id");
        return icon_of(*image);
    }
    if (value.is_array()) {
        // Wrapping the value in a one-key object lets the object-based argument helpers check it
        // and name the key in their errors.
        const Json holder = {{key, value}};
        auto bytes = byte_list_arg(holder, command, key, kMaxEncodedImageBytes);
        if (!bytes) return fail(bytes.error());
        return decode_icon(bytes.value(), command, key);
    }
    if (value.is_string()) {
        const Json holder = {{key, value}};
        auto path = path_arg(holder, command, key);
        if (!path) return fail(path.error());
        auto bytes = read_file(path.value(), command);
        if (!bytes) return fail(bytes.error());
        return decode_icon(bytes.value(), command, key);
    }
    return invalid_args(key, command, "expected an image id, image bytes or a path");
}

}  // namespace kovala_framework
