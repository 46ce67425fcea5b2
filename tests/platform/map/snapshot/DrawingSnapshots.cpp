// Writes PNG pictures of the platform's map and 3-D layers into the folder given as the only
// argument (tools/make-drawing-snapshots.sh runs it):
//   pf-map.png          the map in grid mode (no tile host set) with a pin and its callout;
//   cube-transition.png a 320 x 50 banner half way through a cube transition: two faces turning
//                       about their shared edge in a perspective, moved by key-frame animation
//                       groups on the virtual clock.
#include "platform/foundation/Clock.h"
#include "platform/map/MapView.h"
#include "platform/ui/AnimationGroup.h"
#include "platform/ui/Animator.h"
#include "platform/ui/KeyframeAnimation.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Transaction.h"
#include "tests/support/SnapshotFile.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace pf;

namespace {

// Writes a picture drawn without a host, as the host's pictures are written.
bool write(const std::shared_ptr<Image>& image, const std::filesystem::path& folder, const std::string& name)
{
    Error error;
    const std::string path = (folder / name).string();
    if (!image->writePNG(path, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.localizedDescription().c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

std::shared_ptr<Image> mapPicture()
{
    auto map = MapView::initWithFrame({ 0, 0, 320, 460 });
    auto place = std::make_shared<PointAnnotation>();
    place->setCoordinate({ 31.2304, 121.4737 });
    place->setTitle("路摩广告，点亮应用价值！");
    place->setSubtitle("路摩提供的广告");
    map->setRegion_animated(map->regionThatFits({ place->coordinate(), { 0.04, 0.02 } }), false);
    map->addAnnotation(place);
    map->layoutIfNeeded();
    map->selectAnnotation_animated(place, false);
    return Renderer::renderView(*map, 2);
}

// A quarter turn about a horizontal edge in 20 key frames, translated first, then rotated.
std::shared_ptr<AnimationGroup> turn(bool away, double radius, double duration)
{
    const int n = 20;
    std::vector<AnimationValue> values;
    std::vector<TimingFunction> timings;
    for (int i = 0; i < n; ++i) {
        const double a = (away ? i : n - 1 - i) * (M_PI / 2) / (n - 1);
        const double y = away ? radius * std::sin(a) : -radius * std::sin(a);
        values.push_back(Transform3D::makeRotation(a, away ? -1 : 1, 0, 0).concat(Transform3D::makeTranslation(0, y, -radius * (1 - std::cos(a)))));
        if (i > 0)
            timings.push_back(TimingFunction::linear());
    }
    auto frames = KeyframeAnimation::animationWithKeyPath("transform");
    frames->setValues(values);
    frames->setTimingFunctions(timings);
    frames->setDuration(duration);
    auto group = AnimationGroup::animation();
    group->setAnimations({ frames });
    group->setDuration(duration);
    group->setRemovedOnCompletion(false);
    return group;
}

std::shared_ptr<View> face(const std::string& text, const Color& color)
{
    auto v = std::make_shared<View>(Rect { 0, 0, 320, 50 });
    v->setBackgroundColor(color);
    auto label = std::make_shared<Label>(Rect { 10, 0, 300, 50 });
    label->setText(text);
    label->setFont(Font::boldSystemFontOfSize(20));
    label->setTextColor(Color::white());
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(TextAlignment::Center);
    v->addSubview(label);
    return v;
}

std::shared_ptr<Image> cubePicture()
{
    Clock::useVirtualTime();
    auto banner = std::make_shared<View>(Rect { 0, 0, 320, 50 });
    banner->setBackgroundColor(Color::rgba(0.12, 0.12, 0.14));
    Transform3D perspective;
    perspective.m[2][3] = -0.001;
    banner->layer()->setSublayerTransform(perspective);
    auto from = face("今日推荐：点亮应用价值", Color::rgba(0.16, 0.45, 0.82));
    auto to = face("路摩广告 · 免费领取金币", Color::rgba(0.9, 0.42, 0.16));
    banner->addSubview(from);
    banner->addSubview(to);
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    from->layer()->addAnimation(turn(true, 25, 1.0), "cubeFrom");
    to->layer()->addAnimation(turn(false, 25, 1.0), "cubeTo");
    Transaction::commit();
    Animator::shared().tick();
    Clock::advance(0.5);
    auto image = Renderer::renderView(*banner, 2);
    Clock::useRealTime();
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    auto folder = tk::test::snapshotFolder(argc, argv);
    if (!folder)
        return 2;
    tk::test::ScratchAppHome home("drawing-snapshots");
    return write(mapPicture(), *folder, "pf-map.png") && write(cubePicture(), *folder, "cube-transition.png") ? 0 : 1;
}
