#pragma once

#include <cairo.h>

#include <cstddef>

namespace pf {

// Pixel memory for large image surfaces (a full-screen picture or frame: a few megabytes). Each
// 4 KB page of new memory costs a page fault when it is first written, a few microseconds each,
// more under a hypervisor; a screen-sized bitmap is some 600 of them. Large surfaces are therefore
// placed on a 2 MB boundary and offered to the kernel's transparent huge pages, which fill the
// first 2 MB with one fault where the machine allows it (elsewhere nothing changes). Small
// surfaces are cairo's own.
class ImageMemory {
public:
    // From this many bytes of pixels on, a surface gets memory of its own.
    static constexpr std::size_t kLargeSurfaceBytes = 2 * 1024 * 1024;

    // A new image surface, its pixels cleared, as cairo_image_surface_create makes (check the
    // status as for that function).
    static cairo_surface_t* createSurface(cairo_format_t format, int width, int height);
};

} // namespace pf
