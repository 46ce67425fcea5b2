/*
 * Shows one app's store sheet and loads its entry from the store service through StoreExchange and
 * StoreProtocol. A load sets the state to Loading, starts an exchange and, on the reply, either
 * shows the app or records a Failure. It then calls its own completion. updateViews maps state_,
 * app_ and failure_ onto the views that loadView built, so the visible state always follows the
 * fields. Each load takes a number from loads_, and only the newest load may change what the sheet
 * shows.
 */
#include "platform/store/StoreProductViewController.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/store/StoreExchange.h"
#include "platform/ui/ActivityIndicatorView.h"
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
    // Booleans are refused even though they may report as integers. 12345 gives "12345", while 0
    // and -3 give "".
    if (value.isInteger() && !value.isBool())
        return value.int64Value() > 0 ? std::to_string(value.int64Value()) : std::string();
    if (!value.isString())
        return {};
    const std::string& text = value.string();
    // Digit text is kept as it is, leading zeros included: "00123" passes, while "12a" and a
    // 21-digit string give "".
    bool digits = !text.empty() && text.size() <= StoreProtocol::kMaximumIdentifierDigits
        && std::all_of(text.begin(), text.end(), isASCIIDigit);
    return digits ? text : std::string();
}

Error notAvailable(const std::string& product, const std::string& why)
{
    return Error::make(StoreProductViewController::kErrorDomain, StoreProductViewController::kErrorStoreProductNotAvailable,
                       "The store cannot show product " + (product.empty() ? std::string("(none)") : product) + " here: " + why);
}

} // namespace

std::string StoreProductViewController::failureHeading() { return "无法显示此应用"; }

std::string StoreProductViewController::failureReason(Failure failure)
{
    switch (failure) {
    case Failure::None: return "";
    case Failure::NoIdentifier: return "没有指明要显示的应用。";
    case Failure::NotSold: return "商店里没有这个应用，它可能已经下架。";
    case Failure::NotReached: return "暂时无法连接商店，请稍后再试。";
    case Failure::Unreadable: return "无法读取商店的应用信息，请稍后再试。";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

void StoreProductViewController::loadView()
{
    auto root = std::make_shared<View>(Screen::mainScreen().applicationFrame());
    root->setBackgroundColor(Color::white());
    double width = root->bounds().size.width;
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, width, NavigationBar::kHeight));
    bar->setAutoresizingMask(AutoresizingFlexibleWidth);
    auto item = std::make_shared<NavigationItem>();
    // The Done button's closure holds only a weak pointer, so the view tree does not keep the
    // controller alive.
    std::weak_ptr<StoreProductViewController> weak = std::static_pointer_cast<StoreProductViewController>(shared_from_this());
    item->setRightBarButtonItem(BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Done, [weak](BarButtonItem&) {
        if (auto sheet = weak.lock())
            sheet->finish();
    }));
    bar->pushNavigationItem_animated(item, false);
    root->addSubview(bar);

    const double top = NavigationBar::kHeight;
    title_ = std::make_shared<Label>(Rect(20, top + 20, width - 40, 30));
    title_->setFont(Font::boldSystemFontOfSize(22));
    description_ = std::make_shared<Label>(Rect(20, top + 60, width - 40, 120));
    description_->setNumberOfLines(0);
    description_->setTextColor(Color::darkGray());
    root->addSubview(title_);
    root->addSubview(description_);

    // In place of the app: the spinner while loading, the message after a failure.
    spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
    spinner_->setColor(Color::gray());
    spinner_->sizeToFit();
    spinner_->setCenter({ width / 2, top + 120 });
    messageHeading_ = std::make_shared<Label>(Rect(20, top + 80, width - 40, 30));
    messageHeading_->setFont(Font::boldSystemFontOfSize(18));
    messageHeading_->setTextAlignment(TextAlignment::Center);
    messageHeading_->setText(failureHeading());
    messageReason_ = std::make_shared<Label>(Rect(20, top + 116, width - 40, 60));
    messageReason_->setFont(Font::systemFontOfSize(15));
    messageReason_->setTextColor(Color::darkGray());
    messageReason_->setTextAlignment(TextAlignment::Center);
    messageReason_->setNumberOfLines(0);
    root->addSubview(spinner_);
    root->addSubview(messageHeading_);
    root->addSubview(messageReason_);
    setView(root);
    // Brings the new views in line with a state set before the view existed, for example a load
    // already running.
    updateViews();
}

void StoreProductViewController::updateViews()
{
    // A load may change the state before any view exists; loadView calls this again once the views
    // are built.
    if (!isViewLoaded())
        return;
    // The app shows only in Shown and only when app_ is set.
    const bool shown = state_ == State::Shown && app_;
    title_->setText(shown ? app_->title : std::string());
    description_->setText(shown ? app_->description : std::string());
    title_->setHidden(!shown);
    description_->setHidden(!shown);
    if (state_ == State::Loading)
        spinner_->startAnimating();
    else
        spinner_->stopAnimating();
    // NothingAsked counts as a failure, and failure_ starts as NoIdentifier, so a sheet presented
    // without a load shows the no-identifier message instead of a blank page.
    const bool failed = state_ == State::NothingAsked || state_ == State::Failed;
    messageHeading_->setHidden(!failed);
    messageReason_->setHidden(!failed);
    messageReason_->setText(failed ? failureReason(failure_) : std::string());
}

void StoreProductViewController::show(StoreApp app)
{
    app_ = std::move(app);
    state_ = State::Shown;
    failure_ = Failure::None;
    updateViews();
}

void StoreProductViewController::fail(Failure failure)
{
    app_.reset();
    state_ = State::Failed;
    failure_ = failure;
    updateViews();
}

void StoreProductViewController::loadProductWithParameters_completionBlock(const Value& parameters,
                                                                           std::function<void(bool, const Error*)> completion)
{
    std::string product = itemIdentifier(parameters[kStoreProductParameterITunesItemIdentifier]);
    auto self = std::static_pointer_cast<StoreProductViewController>(shared_from_this());
    // Each load takes a new number, and an answer changes the sheet only when its number is still
    // the newest. With loads 1 and 2 running, the answer to 1 reaches only its own caller.
    const unsigned load = ++loads_;
    app_.reset();
    state_ = State::Loading;
    failure_ = Failure::None;
    updateViews();
    if (product.empty()) {
        // self is captured strongly, so the sheet stays alive until this answer has run, even if
        // its owner lets go.
        RunLoop::main().perform([self, load, completion = std::move(completion)] {
            if (load == self->loads_)
                self->fail(Failure::NoIdentifier);
            Error error = notAvailable("", "no identifier that is a number");
            if (completion)
                completion(false, &error);
        });
        return;
    }
    // The body is empty, so this is a GET, and reading stops past kMaximumAppReplySize bytes.
    StoreExchange::send(
        StoreProtocol::appPath(product), {},
        [self, load, product, completion = std::move(completion)](StoreExchange::Result result) {
            std::optional<StoreApp> app;
            std::optional<Error> error;
            Failure failure = Failure::None;
            if (result.error) {
                error = *result.error;
                // An oversized answer counts as unreadable and gets this sheet's own error. Any
                // other exchange error is passed on unchanged as NotReached.
                const bool tooLarge = error->domain == StoreExchange::kErrorDomain && error->code == StoreExchange::kErrorAnswerTooLarge;
                failure = tooLarge ? Failure::Unreadable : Failure::NotReached;
                if (tooLarge)
                    error = notAvailable(product, "its entry is larger than " + std::to_string(StoreProtocol::kMaximumAppReplySize) + " bytes");
            } else if (result.status == 404) {
                failure = Failure::NotSold;
                error = notAvailable(product, "the store does not sell it");
            } else if (result.status != 200) {
                failure = Failure::NotReached;
                error = notAvailable(product, "the store answered with status " + std::to_string(result.status));
            } else if (!(app = StoreProtocol::decodeAppReply(result.body))) {
                failure = Failure::Unreadable;
                error = notAvailable(product, "its entry (" + std::to_string(result.body.size()) + " bytes) is not of the documented shape");
            } else if (app->identifier != product) {
                failure = Failure::Unreadable;
                error = notAvailable(product, "the store's entry names another app");
            }
            // Only Unreadable is logged; NotSold and NotReached go to the caller without a log
            // line.
            if (failure == Failure::Unreadable)
                logMessage("<ERROR>: " + error->localizedDescription());
            if (load == self->loads_) {
                if (failure == Failure::None)
                    self->show(std::move(*app));
                else
                    self->fail(failure);
            }
            // The completion runs even when a newer load has taken over the sheet; it gets the
            // error whenever failure is not None.
            if (completion)
                completion(failure == Failure::None, error ? &*error : nullptr);
        },
        StoreExchange::kDefaultTimeout, StoreProtocol::kMaximumAppReplySize);
}

void StoreProductViewController::finish()
{
    // Keeps the controller alive through the delegate call, since the delegate may drop the last
    // reference by dismissing the sheet.
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock())
        delegate->productViewControllerDidFinish(*this);
}

} // namespace pf
