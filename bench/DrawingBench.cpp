// The platform's 3-D layers and map at scale 2 (target: under 4 ms a frame each).
//   CubeFrame:   a 320 x 50 banner half way through a cube transition: two faces turned 45° in
//                a perspective, each drawn once and then resampled through its homography.
//   MapScroll:   a 320 x 460 map in grid mode with a pin and its callout, moved by 3 points a
//                frame (the grid and labels drawn again each frame).
#include "platform/map/MapView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Transform3D.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace pf;

namespace {

Transform3D cubeTurn(double degrees, double radius, double towardsY, double axisX)
{
    const double a = degrees * M_PI / 180;
    return Transform3D::makeRotation(a, axisX, 0, 0)
        .concat(Transform3D::makeTranslation(0, towardsY * radius * std::sin(a), -radius * (1 - std::cos(a))));
}

void CubeFrame(benchmark::State& state)
{
    auto root = std::make_shared<View>(Rect { 0, 0, 320, 50 });
    root->setBackgroundColor(Color::white());
    Transform3D perspective;
    perspective.m[2][3] = -0.001;
    root->layer()->setSublayerTransform(perspective);
    const Color faces[] = { Color::rgba(0.9, 0.3, 0.2), Color::rgba(0.2, 0.5, 0.9) };
    for (int i = 0; i < 2; ++i) {
        auto face = std::make_shared<View>(Rect { 0, 0, 320, 50 });
        face->setBackgroundColor(faces[i]);
        face->layer()->setCornerRadius(6);
        face->layer()->setTransform3D(i == 0 ? cubeTurn(45, 25, 1, -1) : cubeTurn(45, 25, -1, 1));
        root->addSubview(face);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Renderer::renderView(*root, 2));
}
BENCHMARK(CubeFrame)->Unit(benchmark::kMillisecond);

void MapScroll(benchmark::State& state)
{
    auto map = MapView::initWithFrame({ 0, 0, 320, 460 });
    auto place = std::make_shared<PointAnnotation>();
    place->setCoordinate({ 31.2, 121.5 });
    place->setTitle("路摩广告，点亮应用价值！");
    place->setSubtitle("路摩提供的广告");
    map->setRegion_animated({ place->coordinate(), { 0.04, 0.02 } }, false);
    map->addAnnotation(place);
    map->layoutIfNeeded();
    map->selectAnnotation_animated(place, false);
    for (auto _ : state) {
        const Coordinate2D c = map->convertPoint_toCoordinateFromView({ 163, 230 }, map.get());
        map->setCenterCoordinate_animated(c, false);
        benchmark::DoNotOptimize(Renderer::renderView(*map, 2));
    }
}
BENCHMARK(MapScroll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
