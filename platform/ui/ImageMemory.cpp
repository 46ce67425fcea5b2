/*
 * Creates Cairo image surfaces, giving large ones pixel memory mapped on a 2 MB boundary and
 * hinted for huge pages. The surface owns that mapping through Cairo user data, and unmap()
 * releases it when Cairo destroys the surface. Small or out-of-range sizes, and any failure along
 * the way, fall back to cairo_image_surface_create.
 */
#include "platform/ui/ImageMemory.h"

#include <cstdint>
#include <sys/mman.h>

namespace pf {

namespace {

constexpr size_t kHugePage = 2 * 1024 * 1024;
// Above this limit the fallback to cairo_image_surface_create returns Cairo's own error surface.
constexpr int kLargestSide = 32767; // cairo's limit: larger surfaces are cairo's error surface
constexpr size_t kPage = 4096;

struct Mapping {
    void* address;
    size_t length;
};

cairo_user_data_key_t mappingKey;

// Cairo calls this once, when the surface that carries the mapping is destroyed. It also runs
// directly when attaching the mapping fails.
void unmap(void* data)
{
    auto* mapping = static_cast<Mapping*>(data);
    ::munmap(mapping->address, mapping->length);
    delete mapping;
}

// Anonymous (zeroed) memory of at least `bytes`, starting on a 2 MB boundary; null when the
// system has none to give.
Mapping* mapAligned(size_t bytes)
{
    // The request is rounded up to whole 4 KB pages: 5,000,000 bytes become 1221 pages, or
    // 5,001,216 bytes.
    const size_t length = (bytes + kPage - 1) / kPage * kPage;
    // An extra 2 MB is reserved so that a 2 MB-aligned run of `length` bytes always fits inside
    // the mapping.
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    auto aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    // The head and tail trimmed off together total exactly kHugePage, so what remains is the
    // aligned run of `length` bytes.
    const size_t after = start + length + kHugePage - (aligned + length);
    if (after > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), after);
    void* address = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(address, length, MADV_HUGEPAGE); // advice only: without huge pages it stays 4 KB pages
#endif
    return new Mapping { address, length };
}

} // namespace

cairo_surface_t* ImageMemory::createSurface(cairo_format_t format, int width, int height)
{
    const int stride = cairo_format_stride_for_width(format, width);
    // Invalid sizes, sizes beyond Cairo's limit and surfaces under kLargeSurfaceBytes go straight
    // to Cairo, which produces its usual surface or error surface.
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide || stride <= 0
        || size_t(stride) * size_t(height) < kLargeSurfaceBytes)
        return cairo_image_surface_create(format, width, height);
    Mapping* mapping = mapAligned(size_t(stride) * size_t(height));
    if (!mapping)
        return cairo_image_surface_create(format, width, height);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(mapping->address), format, width, height, stride);
    // If the surface cannot take ownership of the mapping, the mapping is released here and the
    // call falls back to an ordinary surface.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS
        || cairo_surface_set_user_data(surface, &mappingKey, mapping, unmap) != CAIRO_STATUS_SUCCESS) {
        unmap(mapping);
        cairo_surface_destroy(surface);
        return cairo_image_surface_create(format, width, height);
    }
    return surface;
}

} // namespace pf
