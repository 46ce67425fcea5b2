/*
 * Builds the compose screen shared by mail and text, a navigation bar with Cancel and Send above
 * one wrapped label per summary line, and routes both buttons through send and cancel to the
 * subclass. Delivery goes through a process-wide outbox slot that may be empty; when it is empty,
 * the can-send checks report false and delivery fails. Each subclass supplies its lines, its
 * title, how it delivers and how it reports the result to its weakly held delegate.
 */
#include "platform/ui/ComposeViewControllers.h"

#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"

namespace pf {

namespace {

std::shared_ptr<Outbox>& installed()
{
    // The slot is never deleted, so it stays usable for callers during program exit.
    static auto* outbox = new std::shared_ptr<Outbox>;
    return *outbox;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    // Example: {"a", "b"} gives "a, b"; no parts give an empty string.
    for (const auto& part : parts)
        out += (out.empty() ? "" : ", ") + part;
    return out;
}

} // namespace

std::shared_ptr<Outbox> Outbox::shared() { return installed(); }

void Outbox::setShared(std::shared_ptr<Outbox> outbox) { installed() = std::move(outbox); }

// ---- The screen

void ComposeViewController::loadView()
{
    auto view = std::make_shared<View>(Screen::mainScreen().applicationFrame());
    view->setBackgroundColor(Color::white());
    bar_ = std::make_shared<NavigationBar>(Rect(0, 0, view->bounds().width(), NavigationBar::kHeight));
    bar_->setAutoresizingMask(AutoresizingFlexibleWidth);
    auto item = std::make_shared<NavigationItem>(screenTitle());
    // The buttons hold the controller weakly, so the bar inside its view never keeps it alive; a
    // press after it is gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto act = [weak](bool sending) {
        return [weak, sending](BarButtonItem&) {
            if (auto self = std::static_pointer_cast<ComposeViewController>(weak.lock()))
                sending ? self->send() : self->cancel();
        };
    };
    item->setLeftBarButtonItem(BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Cancel, act(false)));
    item->setRightBarButtonItem(BarButtonItem::initWithTitle_style("Send", BarButtonItemStyle::Done, act(true)));
    bar_->pushNavigationItem_animated(item, false);
    view->addSubview(bar_);
    // Labels stack from 8 points under the bar, with 8 points between them.
    double y = NavigationBar::kHeight + 8;
    for (const std::string& line : summary()) {
        auto label = std::make_shared<Label>(Rect(10, y, view->bounds().width() - 20, 0));
        label->setText(line);
        label->setNumberOfLines(0);
        label->setFont(Font::systemFontOfSize(15));
        label->sizeToFit();
        // sizeToFit measures the wrapped height; the frame then goes back to full width less the
        // 10-point margins, keeping that height.
        label->setFrame({ 10, y, view->bounds().width() - 20, label->frame().height() });
        view->addSubview(label);
        y += label->frame().height() + 8;
    }
    setView(view);
}

void ComposeViewController::send()
{
    // Holds the controller alive through finish, even if the delegate drops it there;
    // shared_from_this needs a shared_ptr owner.
    auto keep = shared_from_this();
    // A delivery that fails reaches finish as (false, false) and is reported as a failure.
    finish(false, deliver());
}

void ComposeViewController::cancel()
{
    auto keep = shared_from_this();
    finish(true, false);
}

// ---- Mail

bool MailComposeViewController::canSendMail()
{
    auto outbox = Outbox::shared();
    return outbox && outbox->canSendMail();
}

std::vector<std::string> MailComposeViewController::summary() const
{
    std::vector<std::string> lines { "To: " + joined(mail_.to) };
    if (!mail_.cc.empty())
        lines.push_back("Cc: " + joined(mail_.cc));
    if (!mail_.bcc.empty())
        lines.push_back("Bcc: " + joined(mail_.bcc));
    lines.push_back("Subject: " + mail_.subject);
    lines.push_back(mail_.body);
    return lines;
}

bool MailComposeViewController::deliver()
{
    auto outbox = Outbox::shared();
    return outbox && outbox->canSendMail() && outbox->sendMail(mail_);
}

void MailComposeViewController::finish(bool cancelled, bool sent)
{
    // With no delegate the result is simply dropped.
    auto delegate = delegate_.lock();
    if (!delegate)
        return;
    if (cancelled) {
        delegate->mailComposeController_didFinishWithResult_error(*this, MailComposeResult::Cancelled, nullptr);
    } else if (sent) {
        delegate->mailComposeController_didFinishWithResult_error(*this, MailComposeResult::Sent, nullptr);
    } else {
        // Only a failure carries an error; cancelled and sent pass null.
        Error error = Error::make("MFMailComposeErrorDomain", 1, "The mail could not be handed to the outbox.");
        delegate->mailComposeController_didFinishWithResult_error(*this, MailComposeResult::Failed, &error);
    }
}

// ---- Text

bool MessageComposeViewController::canSendText()
{
    auto outbox = Outbox::shared();
    return outbox && outbox->canSendText();
}

std::vector<std::string> MessageComposeViewController::summary() const
{
    return { "To: " + joined(text_.recipients), text_.body };
}

bool MessageComposeViewController::deliver()
{
    auto outbox = Outbox::shared();
    return outbox && outbox->canSendText() && outbox->sendText(text_);
}

void MessageComposeViewController::finish(bool cancelled, bool sent)
{
    // Cancelled wins over sent, because the nested conditional tests it first.
    if (auto delegate = delegate_.lock())
        delegate->messageComposeViewController_didFinishWithResult(
            *this, cancelled ? MessageComposeResult::Cancelled : sent ? MessageComposeResult::Sent : MessageComposeResult::Failed);
}

} // namespace pf
