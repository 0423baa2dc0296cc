/*
 * Registers a private GStreamer RTP header extension type whose only job is to write a zero
 * playout delay into outgoing packets. G_DEFINE_TYPE creates the GType on the first call to
 * playout_delay_extension_get_type. The class initialiser installs the four virtual methods and
 * the extension URI. make_zero_playout_delay_extension creates an instance and gives it the id the
 * caller negotiated.
 */
#include "room/livekit/playout_delay_extension.h"

#include <gst/rtp/gstrtphdrext.h>

namespace kovala_desktop_lib::room::livekit {
namespace {

struct PlayoutDelayExtension {
    GstRTPHeaderExtension parent;
};
struct PlayoutDelayExtensionClass {
    GstRTPHeaderExtensionClass parent_class;
};

GType playout_delay_extension_get_type();
G_DEFINE_TYPE(PlayoutDelayExtension, playout_delay_extension, GST_TYPE_RTP_HEADER_EXTENSION)

constexpr gsize kSize = 3;  // 12-bit minimum and 12-bit maximum delay, in 10 ms units

// Only the one-byte header form is offered. Its elements carry at most 16 bytes, so the 3-byte
// payload fits.
GstRTPHeaderExtensionFlags supported_flags(GstRTPHeaderExtension*) {
    return GST_RTP_HEADER_EXTENSION_ONE_BYTE;
}

gsize max_size(GstRTPHeaderExtension*, const GstBuffer*) {
    return kSize;
}

gssize write_delay(GstRTPHeaderExtension*, const GstBuffer*, GstRTPHeaderExtensionFlags, GstBuffer*,
                   guint8* data, gsize size) {
    // When the space offered is under 3 bytes, -1 makes the write fail instead of writing a
    // partial value.
    if (size < kSize) return -1;
    // The two 12-bit fields packed into 24 bits are both zero, so all three bytes are zero.
    data[0] = data[1] = data[2] = 0;  // minimum 0, maximum 0
    return kSize;
}

// Any incoming value is accepted and nothing is stored.
gboolean read_delay(GstRTPHeaderExtension*, GstRTPHeaderExtensionFlags, const guint8*, gsize,
                    GstBuffer*) {
    return TRUE;  // sent only; nothing to learn from it
}

void playout_delay_extension_class_init(PlayoutDelayExtensionClass* klass) {
    auto* extension_class = GST_RTP_HEADER_EXTENSION_CLASS(klass);
    extension_class->get_supported_flags = supported_flags;
    extension_class->get_max_size = max_size;
    extension_class->write = write_delay;
    extension_class->read = read_delay;
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Playout delay",
                                          GST_RTP_HDREXT_ELEMENT_CLASS,
                                          "Asks receivers for no playout delay", "Kovala");
    gst_rtp_header_extension_class_set_uri(extension_class, kPlayoutDelayUri);
}

void playout_delay_extension_init(PlayoutDelayExtension*) {}

}  // namespace

// The id must match the extmap entry in the caps the payloader sends, or receivers will not know
// which extension this is. GstObject types start with a floating reference, so the first owner
// sinks it.
GstElement* make_zero_playout_delay_extension(guint id) {
    auto* extension = static_cast<GstRTPHeaderExtension*>(
        g_object_new(playout_delay_extension_get_type(), nullptr));
    gst_rtp_header_extension_set_id(extension, id);
    return GST_ELEMENT(extension);
}

}  // namespace kovala_desktop_lib::room::livekit
