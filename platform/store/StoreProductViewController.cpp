#include "platform/store/StoreProductViewController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/store/StoreExchange.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"

#include <algorithm>

namespace pf {

namespace {

// The identifier as decimal text: a positive integer, or a string of digits.
std::string itemIdentifier(const Value& value)
{
    if (value.isInteger() && !value.isBool())
        return value.int64Value() > 0 ? std::to_string(value.int64Value()) : std::string();
    if (!value.isString())
        return {};
    const std::string& text = value.string();
    bool digits = !text.empty() && text.size() <= 20
        && std::all_of(text.begin(), text.end(), isASCIIDigit);
    return digits ? text : std::string();
}

Error notAvailable(const std::string& product)
{
    return Error::make(StoreProductViewController::kErrorDomain, StoreProductViewController::kErrorStoreProductNotAvailable,
                       "The store cannot show product " + (product.empty() ? std::string("(none)") : product) + " here.");
}

} // namespace

void StoreProductViewController::loadView()
{
    auto root = std::make_shared<View>(Screen::mainScreen().applicationFrame());
    root->setBackgroundColor(Color::white());
    double width = root->bounds().size.width;
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, width, NavigationBar::kHeight));
    bar->setAutoresizingMask(AutoresizingFlexibleWidth);
    auto item = std::make_shared<NavigationItem>();
    std::weak_ptr<StoreProductViewController> weak = std::static_pointer_cast<StoreProductViewController>(shared_from_this());
    item->setRightBarButtonItem(BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Done, [weak](BarButtonItem&) {
        if (auto sheet = weak.lock())
            sheet->finish();
    }));
    bar->pushNavigationItem_animated(item, false);
    root->addSubview(bar);

    title_ = std::make_shared<Label>(Rect(20, NavigationBar::kHeight + 20, width - 40, 30));
    title_->setFont(Font::boldSystemFontOfSize(22));
    description_ = std::make_shared<Label>(Rect(20, NavigationBar::kHeight + 60, width - 40, 120));
    description_->setNumberOfLines(0);
    description_->setTextColor(Color::darkGray());
    root->addSubview(title_);
    root->addSubview(description_);
    setView(root);
    if (app_)
        show(*app_);
}

void StoreProductViewController::show(StoreApp app)
{
    app_ = std::move(app);
    if (!isViewLoaded())
        return;
    title_->setText(app_->title);
    description_->setText(app_->description);
}

void StoreProductViewController::loadProductWithParameters_completionBlock(const Value& parameters,
                                                                           std::function<void(bool, const Error*)> completion)
{
    std::string product = itemIdentifier(parameters[kStoreProductParameterITunesItemIdentifier]);
    auto self = std::static_pointer_cast<StoreProductViewController>(shared_from_this());
    if (product.empty()) {
        RunLoop::main().perform([self, completion = std::move(completion)] {
            Error error = notAvailable("");
            if (completion)
                completion(false, &error);
        });
        return;
    }
    StoreExchange::send(StoreProtocol::appPath(product), {}, [self, product, completion = std::move(completion)](StoreExchange::Result result) {
        std::optional<StoreApp> app;
        if (result.ok())
            app = StoreProtocol::decodeAppReply(result.body);
        if (app && app->identifier == product) {
            self->show(std::move(*app));
            if (completion)
                completion(true, nullptr);
            return;
        }
        Error error = result.error ? *result.error : notAvailable(product);
        if (completion)
            completion(false, &error);
    });
}

void StoreProductViewController::finish()
{
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock())
        delegate->productViewControllerDidFinish(*this);
}

} // namespace pf
