#include "framework/qt/builtin/image_store.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>

#include "framework/core/invalid_args.h"
#include "framework/pageapi/page_args.h"
#include "framework/qt/builtin/page_resource_ids.h"

namespace kovala_framework {

namespace {

constexpr std::size_t kMaxStoredBytes = 256ull * 1024 * 1024;
constexpr std::size_t kMaxStoredImages = 4096;

Result<QImage> read_image(QImageReader& reader, std::string_view command) {
    const QSize stated = reader.size();
    if (stated.isValid()) {
        auto size = check_image_size(command, stated.width(), stated.height());
        if (!size) return fail(size.error());
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return fail("the image could not be decoded: " + reader.errorString().toStdString());
    }
    auto size = check_image_size(command, image.width(), image.height());
    if (!size) return fail(size.error());
    return image.convertToFormat(QImage::Format_RGBA8888);
}

}  // namespace

Result<std::uint64_t> ImageStore::add(QImage image, std::string_view command) {
    image = image.convertToFormat(QImage::Format_RGBA8888);
    const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
    if (images_.size() >= kMaxStoredImages || total_bytes_ + bytes > kMaxStoredBytes) {
        return fail(std::string(command) +
                    ": too many images are open; close some with resources.close");
    }
    const std::uint64_t rid = next_page_resource_id();
    images_.emplace(rid, std::move(image));
    total_bytes_ += bytes;
    return rid;
}

const QImage* ImageStore::find(std::uint64_t rid) const {
    auto it = images_.find(rid);
    return it == images_.end() ? nullptr : &it->second;
}

bool ImageStore::remove(std::uint64_t rid) {
    auto it = images_.find(rid);
    if (it == images_.end()) return false;
    total_bytes_ -= static_cast<std::size_t>(it->second.sizeInBytes());
    images_.erase(it);
    return true;
}

Result<QImage> ImageStore::decode_bytes(const Bytes& bytes, std::string_view command) {
    if (bytes.empty()) return invalid_args("bytes", command, "no image data");
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return read_image(reader, command);
}

Result<QImage> ImageStore::decode_file(const std::string& path, std::string_view command) {
    const QString name = QString::fromStdString(path);
    QFile file(name);
    if (!file.exists()) return fail("no image at " + path);
    if (file.size() > static_cast<qint64>(kMaxEncodedImageBytes)) {
        return invalid_args("path", command, "the file is larger than 64 MiB");
    }
    QImageReader reader(name);
    return read_image(reader, command);
}

Result<QIcon> ImageStore::icon_from(const Json& value, std::string_view command,
                                    const char* key) const {
    if (value.is_number_unsigned()) {
        const QImage* image = find(value.get<std::uint64_t>());
        if (!image) return invalid_args(key, command, "no image with that id");
        return QIcon(QPixmap::fromImage(*image));
    }
    Result<QImage> decoded = fail("");
    if (value.is_array()) {
        const Json holder = {{key, value}};
        auto bytes = byte_list_arg(holder, command, key, kMaxEncodedImageBytes);
        if (!bytes) return fail(bytes.error());
        decoded = decode_bytes(bytes.value(), command);
    } else if (value.is_string()) {
        const Json holder = {{key, value}};
        auto path = path_arg(holder, command, key);
        if (!path) return fail(path.error());
        decoded = decode_file(path.value(), command);
    } else {
        return invalid_args(key, command, "expected an image id, image bytes or a path");
    }
    if (!decoded) return fail(decoded.error());
    return QIcon(QPixmap::fromImage(decoded.value()));
}

}  // namespace kovala_framework
