// Writes PNG pictures of the cached image view, as the headless host draws them, into the folder
// given as the only argument (tools/make-imageview-snapshots.sh runs it):
//   image-view-loading.png  a view waiting for its picture: the placeholder and the spinner;
//   image-view-grid.png     a grid of views showing pictures loaded from a loopback server.

#include "net/http/AsyncCacheImageView.h"
#include "platform/foundation/Paths.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/support/ImageServer.h"
#include "tests/support/ScreenHeight.h"
#include "tests/support/SnapshotFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 3;
constexpr int kRows = 4;
constexpr double kCell = 96;
constexpr double kGap = 8;

// A 200 x 200 picture: a ground of one of the game's colours, a sun and two hills.
std::string picture(int index)
{
    const pf::Color grounds[] = { pf::Color::rgba(0.96, 0.93, 0.88), pf::Color::rgba(0.31, 0.54, 0.42),
                                  pf::Color::rgba(0.72, 0.27, 0.18), pf::Color::rgba(0.87, 0.67, 0.29),
                                  pf::Color::rgba(0.48, 0.50, 0.53), pf::Color::rgba(0.79, 0.76, 0.71) };
    pf::ImageContext image(pf::Size { 200, 200 }, true, 1);
    pf::GraphicsContext& context = image.context();
    context.setFillColor(grounds[index % 6]);
    context.fillRect(pf::Rect(0, 0, 200, 200));
    context.setFillColor(pf::Color::rgba(1, 1, 1, 0.85));
    double sun = 30 + 8 * (index % 4);
    context.addEllipseInRect(pf::Rect(120 - index * 6, 30 + (index % 3) * 10, sun, sun));
    context.fillPath();
    context.setFillColor(pf::Color::rgba(0.18, 0.16, 0.15, 0.75));
    context.moveToPoint(0, 200);
    context.addLineToPoint(0, 150 - (index % 5) * 8);
    context.addLineToPoint(70 + index * 4, 95 + (index % 4) * 12);
    context.addLineToPoint(140, 160);
    context.addLineToPoint(200, 120 + (index % 2) * 20);
    context.addLineToPoint(200, 200);
    context.fillPath();
    pf::Data bytes = image.image()->JPEGRepresentation(1.0);
    return std::string(bytes.begin(), bytes.end());
}

std::shared_ptr<pf::Label> heading(const std::string& text)
{
    auto label = std::make_shared<pf::Label>(pf::Rect(0, 24, 320, 30));
    label->setText(text);
    label->setFont(pf::Font::boldSystemFontOfSize(18));
    label->setTextAlignment(pf::TextAlignment::Center);
    label->setBackgroundColor(pf::Color::clear());
    return label;
}

} // namespace

int main(int argc, char** argv)
{
    auto folder = tk::test::snapshotFolder(argc, argv);
    if (!folder)
        return 2;
    const tk::test::ScreenHeight phone(480); // the pictures of docs/images show the 480-point phone
    tk::test::ScratchAppHome home("imageview-snapshots");
    if (home.path().empty())
        return 1;
    auto network = std::make_shared<pf::InjectedReachabilityBackend>();
    pf::NetworkReachability::setBackend(network);

    // The grid's pictures are loaded over loopback first (in real time), so the views on the
    // screen below find them in their folder.
    tk::test::ImageServer server;
    std::vector<pf::URL> urls;
    std::vector<std::shared_ptr<AsyncCacheImageView>> loaders;
    for (int i = 0; i < kColumns * kRows; ++i) {
        std::string path = "/pictures/" + std::to_string(i) + ".jpg";
        server.setBody(path, "image/jpeg", picture(i));
        urls.push_back(*pf::URL::URLWithString(server.url(path)));
        loaders.push_back(AsyncCacheImageView::initWithFrame(pf::Rect(0, 0, kCell, kCell)));
        loaders.back()->loadImageFromURL(urls.back());
    }
    bool loaded = pf::test::runMainLoopUntil([&] {
        for (auto& loader : loaders)
            if (!loader->imageView())
                return false;
        return true;
    });
    if (!loaded) {
        std::fprintf(stderr, "the pictures did not load\n");
        return 1;
    }

    bool ok = true;
    {
        pf::HeadlessHost host;
        // No network: the view keeps its placeholder and spinner.
        network->setFlags(0);
        auto window = std::make_shared<pf::Window>();
        window->setBackgroundColor(pf::Color::rgba(0.96, 0.94, 0.90));
        window->addSubview(heading("图片加载中"));
        auto view = AsyncCacheImageView::initWithFrame(pf::Rect(60, 80, 200, 300));
        window->addSubview(view);
        window->makeKeyAndVisible();
        view->loadImageFromURL(*pf::URL::URLWithString(server.url("/pictures/waiting.jpg")));
        host.advance(0.3);
        ok = tk::test::writeSnapshotFile(host, *folder, "image-view-loading.png") && ok;
    }
    {
        pf::HeadlessHost host;
        auto window = std::make_shared<pf::Window>();
        window->setBackgroundColor(pf::Color::rgba(0.96, 0.94, 0.90));
        window->addSubview(heading("图片"));
        double left = (320 - kColumns * kCell - (kColumns - 1) * kGap) / 2;
        for (int i = 0; i < kColumns * kRows; ++i) {
            auto cell = AsyncCacheImageView::initWithFrame(
                pf::Rect(left + (i % kColumns) * (kCell + kGap), 64 + (i / kColumns) * (kCell + kGap), kCell, kCell));
            window->addSubview(cell);
            cell->loadImageFromURL(urls[i]); // from the folder, at once
        }
        window->makeKeyAndVisible();
        host.advance(0.1);
        ok = tk::test::writeSnapshotFile(host, *folder, "image-view-grid.png") && ok;
    }
    pf::NetworkReachability::setBackend(nullptr);
    return ok ? 0 : 1;
}
