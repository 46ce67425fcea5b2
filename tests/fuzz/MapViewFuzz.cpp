// The platform's map under any numbers an ad or a caller can hand it: regions, centres, spans, pins
// and points on the view, each double taken from eight bytes as they stand (infinities, NaN and
// 1e308 included). Each input is a list of steps: one byte picks the step, the doubles it needs
// follow. Every step returns (a hang is a fault), the map keeps its centre on the earth and its
// zoom in range, the tiles it would fetch are tiles of the world, and drawing it ends.
#include "platform/foundation/Clock.h"
#include "platform/map/MapView.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Renderer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads the input front to back; past its end every read gives zero.
class Reader {
public:
    Reader(const std::uint8_t* data, size_t size) : data_(data), size_(size) { }
    bool atEnd() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    double number()
    {
        std::uint8_t bytes[sizeof(double)] = {};
        for (auto& b : bytes)
            b = byte();
        double value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

private:
    const std::uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void checkMap(const pf::MapView& map)
{
    // (A latitude at the projection's edge comes back from it a rounding step past the edge.)
    for (const pf::Coordinate2D c : { map.centerCoordinate(), map.region().center, map.displayedRegion().center }) {
        check(std::isfinite(c.latitude) && std::fabs(c.latitude) <= pf::Mercator::kMaxLatitude + 1e-9);
        check(std::isfinite(c.longitude) && std::fabs(c.longitude) <= 180);
    }
    check(map.zoomLevel() >= pf::Mercator::kMinZoom && map.zoomLevel() <= pf::Mercator::kMaxZoom);
    const auto keys = map.visibleTileKeys();
    check(keys.size() <= 64); // a phone's screen of tiles of at least 128 points
    for (const pf::TileKey& key : keys) {
        check(key.z >= 0 && key.z <= int(pf::Mercator::kMaxZoom));
        check(key.x >= 0 && key.x < (1 << key.z) && key.y >= 0 && key.y < (1 << key.z));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const bool once = [] {
        pf::Clock::useVirtualTime();
        return true;
    }();
    (void)once;
    static const pf::Rect kFrames[] = { { 0, 0, 320, 460 }, { 0, 0, 480, 300 }, { 0, 0, 1, 1 }, { 0, 0, 0, 0 } };
    Reader in(data, size);
    auto map = pf::MapView::initWithFrame(kFrames[in.byte() % std::size(kFrames)]);
    int pins = 0, drawings = 0;
    for (int steps = 0; !in.atEnd() && steps < 64; ++steps) {
        const std::uint8_t step = in.byte();
        const bool animated = step & 0x80;
        switch ((step & 0x7f) % 9) {
        case 0: {
            const pf::CoordinateRegion region { { in.number(), in.number() }, { in.number(), in.number() } };
            map->setRegion_animated(region, animated);
            break;
        }
        case 1:
            map->setCenterCoordinate_animated({ in.number(), in.number() }, animated);
            break;
        case 2: {
            const pf::CoordinateRegion fits = map->regionThatFits({ { in.number(), in.number() }, { in.number(), in.number() } });
            // What fits can be asked for again (the viewer does so) and lands in range.
            map->setRegion_animated(fits, animated);
            break;
        }
        case 3:
            if (pins++ < 8) {
                auto pin = std::make_shared<pf::PointAnnotation>();
                pin->setCoordinate({ in.number(), in.number() });
                map->addAnnotation(pin);
                if (animated)
                    map->selectAnnotation_animated(pin, true);
            }
            break;
        case 4: {
            const pf::Coordinate2D under = map->convertPoint_toCoordinateFromView({ in.number(), in.number() }, map.get());
            map->convertCoordinate_toPointToView(under, map.get());
            map->setCenterCoordinate_animated(under, animated);
            break;
        }
        case 5:
            pf::Animator::shared().tick();
            pf::Clock::advance(in.byte() / 200.0);
            pf::Animator::shared().tick();
            break;
        case 6:
            map->setMapType(static_cast<pf::MapType>(in.byte() % 3));
            break;
        case 7:
            map->layoutIfNeeded();
            break;
        default:
            if (drawings++ < 2)
                pf::Renderer::renderView(*map, 1);
            break;
        }
        checkMap(*map);
    }
    map->layoutIfNeeded();
    pf::Renderer::renderView(*map, 1);
    checkMap(*map);
    // The camera's animation ends before the map goes.
    pf::Clock::advance(pf::MapView::kRegionAnimationDuration + 1);
    pf::Animator::shared().tick();
    return 0;
}
