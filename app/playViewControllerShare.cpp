// Sharing through the messaging app: help from a friend, and the done card's share for coins.
#include "app/playViewController.h"

#include "app/StatisticsChannel.h"
#include "app/widgets/AlertPanel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "share/PLApi.h"

namespace {

// A page of the game's site (the statistics server's host), or "" when no host is set for it.
std::string pageURL(const std::string& path)
{
    std::string host = pf::Bundle::mainBundle()->stringSetting("statisticsHost");
    return host.empty() ? std::string() : "http://" + host + path;
}

// The thumbnails are drawn at scale 1: the codec takes at most 32768 bytes of JPEG.
constexpr double kThumbnailScale = 1;

} // namespace

std::shared_ptr<pf::Image> playViewController::cropOfView(pf::View& view, double side, pf::Point origin)
{
    // The picture the crop is taken from: the view drawn at its own size into a 320-point-wide
    // picture as tall as the screen less its status bar, and clipped to it.
    const pf::Size picture { 320, pf::Screen::mainScreen().bounds().height() == 568 ? 548.0 : 460.0 };
    auto full = pf::Renderer::renderView(view, kThumbnailScale);
    if (!full)
        return nullptr;
    pf::ImageContext square({ side, side }, false, kThumbnailScale);
    pf::GraphicsContext& context = square.context();
    context.translateCTM(-origin.x, -origin.y);
    context.clipToRect({ { 0, 0 }, picture });
    context.drawImage(*full, { { 0, 0 }, view.bounds().size });
    return square.image();
}

void playViewController::useParlo(pf::Control& /*sender*/)
{
    playSound("enter");
    postUserAction("helpParlo");
    auto image = cropOfView(*view(), 180, { 70, 100 });
    loadParlo_img_url_tp("大侠，帮我想想这个字怎么念？\n\r墨韵乐园", image, pageURL(pf::format("/app/qmrd/?l=%d", nowLevel_)), "");
}

void playViewController::selectParlo()
{
    playSound("enter");
    auto image = doneview_ ? cropOfView(*doneview_, 109, { 106, 180 }) : nullptr;
    if (image)
        pf::PhotoAlbum::saveImage_completion(image);
    postUserAction("shareParloBegin");

    auto dialog = AlertPanel::initWithTitle_andMessage("分享", "分享成功后，将获得30个金币！");
    std::weak_ptr<playViewController> weakSelf = std::static_pointer_cast<playViewController>(shared_from_this());
    const std::string text = "这个字你知道怎么读吗？我和我的小伙伴都惊呆了！";
    auto shareTo = [weakSelf, image, text](const char* action, const char* type) {
        return [weakSelf, image, text, action, type](AlertPanel&) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            self->postUserAction(action);
            auto defaults = pf::UserDefaults::standardUserDefaults();
            defaults->setObject_forKey(pf::Value("1"), kShareRewardKey);
            defaults->synchronize();
            self->loadParlo_img_url_tp(text, image, pageURL("/app/"), type);
        };
    };
    dialog->addButtonWithTitle_type_handler("分享给帕洛好友", AlertPanelButtonTypeGreen, shareTo("shareParlo1", ""));
    dialog->addButtonWithTitle_type_handler("分享到帕洛动态", AlertPanelButtonTypeGreen, shareTo("shareParlo2", "timeline"));
    dialog->addButtonWithTitle_type_handler("取消", AlertPanelButtonTypeCancel, [weakSelf](AlertPanel&) {
        pf::log("Button3 Clicked");
        if (auto self = weakSelf.lock())
            self->postUserAction("shareParloCancel");
    });
    dialog->show(); // the default transition and background
}

void playViewController::loadParlo_img_url_tp(const std::string& text, const std::shared_ptr<pf::Image>& image,
                                               const std::string& url, const std::string& type)
{
    bool timeline = type == "timeline";
    auto message = PLMediaMessage::message();
    message->title = timeline ? text : "需要大侠相救！";
    message->description = text;
    message->setThumbImage(image);
    if (url.empty()) {
        // No page to link to: the picture itself is what the message carries.
        auto picture = PLImageObject::object();
        picture->imageData = message->thumbData;
        message->mediaObject = picture;
    } else {
        auto page = PLWebpageObject::object();
        page->webpageUrl = url;
        message->mediaObject = page;
    }
    SendMessageToPLReq request;
    request.bText = false;
    request.message = message;
    if (timeline)
        request.scene = 1;
    PLApi::sendReq(&request); // nothing is shown when the messaging app cannot take it
}
