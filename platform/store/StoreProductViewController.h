#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/store/StoreProtocol.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pf {

class ActivityIndicatorView;
class Label;
class StoreProductViewController;

// The parameter naming the product (its store item identifier, a number or its decimal text).
inline constexpr const char* kStoreProductParameterITunesItemIdentifier = "id";

class StoreProductViewControllerDelegate {
public:
    virtual ~StoreProductViewControllerDelegate() = default;
    virtual void productViewControllerDidFinish(StoreProductViewController&) { }
};

// The store's sheet for one app, shown inside the app: a bar with Done over the app's name and
// description. Loading asks the store service ("/app?id=", docs/store.md) and answers on a later
// main-loop pass: true once the sheet has the app, else false with an error, so the caller can fall
// back (open the app's store page): code 5 of "SKErrorDomain" when the identifier is not a number,
// the store does not sell the app or its entry cannot be read, the store exchange's error when
// there is no store or it cannot be reached. The sheet is kept alive until it has answered.
//
// The sheet is never a blank page, whenever a caller presents it: a spinner while it loads, the
// app once it has it, else a message in its place saying why (in Chinese, as the store's other
// texts). Done works in every state.
class StoreProductViewController : public ViewController {
public:
    static constexpr const char* kErrorDomain = "SKErrorDomain";
    static constexpr long kErrorStoreProductNotAvailable = 5;

    enum class State {
        NothingAsked, // no load yet: the message of Failure::NoIdentifier
        Loading,      // the spinner
        Shown,        // the app
        Failed,       // the message of failure()
    };
    // Why the sheet shows no app.
    enum class Failure {
        None,
        NoIdentifier, // no load yet, or no identifier that is a number
        NotSold,      // the store answered 404
        NotReached,   // no store host, no connection, no answer in time, or another status
        Unreadable,   // an entry too large or not of the documented shape, or naming another app
    };

    void setDelegate(std::weak_ptr<StoreProductViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // A new load replaces what the sheet shows; an earlier load still answers its own caller.
    void loadProductWithParameters_completionBlock(const Value& parameters, std::function<void(bool, const Error*)> completion);
    // The app the sheet shows, once loaded.
    const std::optional<StoreApp>& app() const { return app_; }
    State state() const { return state_; }
    Failure failure() const { return failure_; }
    // The message's two lines for a failure: a heading and the reason ("" for None).
    static std::string failureHeading();
    static std::string failureReason(Failure failure);
    // The sheet's Done: tells the delegate.
    void finish();

protected:
    void loadView() override;

private:
    void show(StoreApp app);
    void fail(Failure failure);
    void updateViews();

    std::weak_ptr<StoreProductViewControllerDelegate> delegate_;
    std::optional<StoreApp> app_;
    State state_ = State::NothingAsked;
    Failure failure_ = Failure::NoIdentifier;
    unsigned loads_ = 0;
    std::shared_ptr<Label> title_, description_, messageHeading_, messageReason_;
    std::shared_ptr<ActivityIndicatorView> spinner_;
};

} // namespace pf
