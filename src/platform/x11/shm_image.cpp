#include "platform/x11/shm_image.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/x11/x11_error_trap.h"

namespace kovala_desktop_lib::platform::x11 {

namespace {
char* const kNotMapped = reinterpret_cast<char*>(-1);
}

std::unique_ptr<ShmImage> ShmImage::create(::Display* display, Visual* visual, int depth, int width,
                                           int height) {
    auto shm = std::make_unique<ShmImage>(display);
    shm->segment_.shmid = -1;
    shm->segment_.shmaddr = kNotMapped;
    shm->image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                  &shm->segment_, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height));
    if (!shm->image_) return nullptr;
    const auto bytes = static_cast<std::size_t>(shm->image_->bytes_per_line) *
                       static_cast<std::size_t>(shm->image_->height);
    shm->segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm->segment_.shmid < 0) return nullptr;
    shm->segment_.shmaddr = static_cast<char*>(shmat(shm->segment_.shmid, nullptr, 0));
    if (shm->segment_.shmaddr == kNotMapped) return nullptr;
    shm->image_->data = shm->segment_.shmaddr;
    shm->segment_.readOnly = False;
    {
        X11ErrorTrap trap(display);
        XShmAttach(display, &shm->segment_);
        if (trap.failed_after_sync()) return nullptr;
    }
    shm->attached_ = true;
    // Both sides are attached; marking the segment for removal now means it cannot outlive us,
    // whatever way the process ends.
    shmctl(shm->segment_.shmid, IPC_RMID, nullptr);
    shm->segment_removed_ = true;
    return shm;
}

ShmImage::~ShmImage() {
    if (attached_) {
        X11ErrorTrap trap(display_);
        XShmDetach(display_, &segment_);
        static_cast<void>(trap.failed_after_sync());
    }
    if (image_) {
        image_->data = nullptr;  // the pixels belong to the segment
        XDestroyImage(image_);
    }
    if (segment_.shmaddr != kNotMapped) shmdt(segment_.shmaddr);
    if (segment_.shmid >= 0 && !segment_removed_) shmctl(segment_.shmid, IPC_RMID, nullptr);
}

}  // namespace kovala_desktop_lib::platform::x11
