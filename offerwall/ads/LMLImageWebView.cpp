/*
 * Creates a web view that shows one image. It first checks that the data has a known image MIME
 * type, then loads the data through the web view's own data loader.
 */
#include "offerwall/ads/LMLImageWebView.h"

#include "offerwall/SharedLibrary/Tool/LMLImageToolkit.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"

std::shared_ptr<LMLImageWebView> LMLImageWebView::initWithImageData(const pf::Data& data)
{
    if (!LMLImageToolkit::MIMETypeForImageData(&data))
        return nullptr;
    auto view = std::make_shared<LMLImageWebView>();
    // The picture's size from its header: the engine decodes the pixels when it draws them.
    if (std::optional<pf::Size> size = pf::Image::sizeOfImageData(data))
        view->setBounds(pf::Rect(pf::Point(), *size));
    view->setScalesPageToFit(true);
    // Scrolling is turned off in every scroll view among the direct subviews, and in scrollView()
    // itself.
    for (const auto& subview : view->subviews()) {
        if (auto scroller = std::dynamic_pointer_cast<pf::ScrollView>(subview))
            scroller->setScrollEnabled(false);
    }
    view->scrollView()->setScrollEnabled(false);
    view->setImageData(&data);
    return view;
}

bool LMLImageWebView::setImageData(const pf::Data* data)
{
    std::optional<std::string> type = LMLImageToolkit::MIMETypeForImageData(data);
    if (!data || !type)
        return false;
    // Loaded with an empty text encoding name and no base URL.
    loadData_MIMEType_textEncodingName_baseURL(*data, *type, "", std::nullopt);
    return true;
}
