/*
 * Queues a web page's dialogs and shows them as one alert at a time. present either refuses a
 * dialog at once or queues it, and showNext takes the front of the queue only while no alert is
 * open and no pause timer runs. The Shown delegate sends the alert's tap and dismissal back to
 * answerShown and shownDidDismiss. answerShown gives the page its answer once and, on the stop
 * button, refuses every waiting dialog; shownDidDismiss starts the pause whose timer shows the
 * next one. closeAll, leave and newDocument cancel what is open or waiting; the last two also set
 * or reset the leaving, count and stopped state.
 */
#include "platform/web/WebViewDialogs.h"

#include "platform/foundation/Timer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertViewDelegate.h"

#include <optional>
#include <utility>
#include <vector>

namespace pf {

// The alert of the dialog shown, and its delegate (an alert view does not keep its delegate).
class WebViewDialogs::Shown : public AlertViewDelegate {
public:
    // closeAll, which the destructor also runs, clears this, so a tap or dismissal that the alert
    // reports afterwards reaches no WebViewDialogs.
    WebViewDialogs* owner = nullptr; // none once the dialog was closed
    std::shared_ptr<AlertView> alert;
    // answerShown takes this with std::exchange, so the page hears once even though both the tap
    // and the dismissal call answerShown.
    Answer answer; // until given
    int acceptIndex = -1;
    // Stays -1 while the alert has no stop button, so it then matches no tapped index.
    int stopIndex = -1;

    // The page hears its answer at the tap, and the next dialog waits from the alert's end.
    void alertView_clickedButtonAtIndex(AlertView& /*alertView*/, int buttonIndex) override
    {
        if (owner)
            owner->answerShown(buttonIndex);
    }
    void alertView_didDismissWithButtonIndex(AlertView& /*alertView*/, int buttonIndex) override
    {
        if (owner)
            owner->shownDidDismiss(buttonIndex);
    }
};

WebViewDialogs::WebViewDialogs() = default;

WebViewDialogs::~WebViewDialogs() { closeAll(); }

void WebViewDialogs::present(const WebPageDialog& dialog, const std::string& title, bool inWindow, Answer answer)
{
    // A refused dialog is answered before present returns. The limit counts only the queue: with
    // one alert open and 8 waiting, the next dialog is refused.
    if (!inWindow || stopped_ || leaving_ || waiting_.size() >= kWaitingLimit) {
        answer(false, std::string());
        return;
    }
    waiting_.push_back(Waiting { dialog, title, std::move(answer) });
    showNext();
}

void WebViewDialogs::showNext()
{
    // One alert at a time, and none during the kPause gap after the last one went.
    if (shown_ || pause_ || waiting_.empty())
        return;
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    // Counted before the check below: the document's first dialog makes count_ 1 and has no stop
    // button, and its second makes 2 and gets one.
    ++count_;
    bool twoButtons = next.dialog.kind != WebPageDialog::Kind::Alert;
    // Shared, because the alert does not keep its delegate: shown_ keeps it alive while the alert
    // is open.
    auto shown = std::make_shared<Shown>();
    shown->owner = this;
    shown->answer = std::move(next.answer);
    shown->acceptIndex = twoButtons ? 1 : 0;
    shown->alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        next.title, next.dialog.message, shown, twoButtons ? std::optional<std::string>("Cancel") : std::optional<std::string>("OK"),
        twoButtons ? std::vector<std::string> { "OK" } : std::vector<std::string> {});
    if (count_ >= 2)
        shown->stopIndex = shown->alert->addButtonWithTitle(kStopTitle);
    shown_ = shown;
    shown->alert->show();
}

void WebViewDialogs::answerShown(int buttonIndex)
{
    if (!shown_)
        return;
    // A tap on the stop button answers the current dialog as not accepted, because stopIndex never
    // equals acceptIndex.
    bool stops = buttonIndex == shown_->stopIndex;
    if (auto answer = std::exchange(shown_->answer, nullptr))
        answer(buttonIndex == shown_->acceptIndex, std::string());
    if (!stops || stopped_)
        return;
    // Set before the waiting answers run, so a present made from inside one of those answers is
    // refused.
    stopped_ = true;
    for (auto& waiting : std::exchange(waiting_, {}))
        waiting.answer(false, std::string());
}

void WebViewDialogs::shownDidDismiss(int buttonIndex)
{
    // After a tap the answer is already taken, so this only answers when the alert went without
    // one.
    answerShown(buttonIndex); // dismissed without a tap
    auto shown = std::exchange(shown_, nullptr);
    if (!shown)
        return; // closed meanwhile
    shown->owner = nullptr;
    // The timer holds this raw pointer; closeAll, run by the destructor, invalidates it first.
    pause_ = Timer::scheduledTimerWithTimeInterval(kPause, false, [this](Timer&) {
        pause_.reset();
        showNext();
    });
}

void WebViewDialogs::closeAll()
{
    if (auto pause = std::exchange(pause_, nullptr))
        pause->invalidate();
    // Everything is detached from the object before any answer runs. The open dialog is answered
    // first, then the waiting ones in queue order.
    auto waiting = std::exchange(waiting_, {});
    if (auto shown = std::exchange(shown_, nullptr)) {
        shown->owner = nullptr;
        auto answer = std::exchange(shown->answer, nullptr);
        shown->alert->dismissWithClickedButtonIndex_animated(shown->alert->cancelButtonIndex(), false);
        if (answer)
            answer(false, std::string());
    }
    for (auto& dialog : waiting)
        dialog.answer(false, std::string());
}

void WebViewDialogs::leave()
{
    closeAll();
    // Set after closeAll, so that the dialogs it closes are answered first.
    leaving_ = true;
}

void WebViewDialogs::newDocument()
{
    closeAll();
    leaving_ = false;
    count_ = 0;
    stopped_ = false;
}

} // namespace pf
