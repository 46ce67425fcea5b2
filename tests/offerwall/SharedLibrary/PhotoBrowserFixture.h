#pragma once

#include "ViewsFixture.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/SharedLibrary/LMLPhoto.h"
#include "offerwall/SharedLibrary/LMLPhotoBrowserView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "tests/support/RunUntil.h"

#include <memory>
#include <vector>

namespace tk::test {

// PNG bytes of a plain picture (scale 1: its size in points is its size in pixels).
inline pf::Data plainPNG(double width, double height, const pf::Color& color)
{
    pf::ImageContext context(sizeOf(width, height), true, 1);
    context.context().setFillColor(color);
    context.context().fillRect(pf::Rect(0, 0, width, height));
    return context.image()->PNGRepresentation();
}

// Photos of plain pictures, each a colour of its own.
inline std::vector<std::shared_ptr<LMLPhoto>> plainPhotos(int count, double width = 80, double height = 80)
{
    std::vector<std::shared_ptr<LMLPhoto>> photos;
    for (int i = 0; i < count; ++i)
        photos.push_back(LMLPhoto::photoWithImageData(plainPNG(width, height, pf::Color::rgba(0.2 * (i % 5), 0.5, 1 - 0.2 * (i % 5)))));
    return photos;
}

// A views fixture that shows photo browsers in its window (transition 0) and brings their
// controls up.
class PhotoBrowserFixture : public ViewsFixture {
protected:
    // A dialog holds its window while it shows: the browsers a test left up are put down, so that
    // neither they nor the window outlive the test.
    void TearDown() override
    {
        for (const auto& weak : shown_)
            if (auto browser = weak.lock())
                browser->hide(false);
        shown_.clear();
        host->runPending();
        ViewsFixture::TearDown();
    }

    std::shared_ptr<LMLPhotoBrowserView> showBrowser(std::vector<std::shared_ptr<LMLPhoto>> photos, std::uint32_t index = 0)
    {
        auto browser = LMLPhotoBrowserView::initWithPhotos(std::move(photos));
        browser->setInitialPageIndex(index);
        browser->showWithAnimation(0);
        shown_.push_back(browser);
        return browser;
    }
    // The controls come 0.1 s after the show and slide in for 0.3 s.
    void waitForControls() { host->advance(0.5); }
    bool runUntil(const std::function<bool()>& condition)
    {
        return tk::test::runUntil([this] { host->runPending(); }, condition);
    }

private:
    std::vector<std::weak_ptr<LMLPhotoBrowserView>> shown_;
};

} // namespace tk::test
