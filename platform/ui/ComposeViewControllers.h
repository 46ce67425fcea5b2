/*
 * Declares the mail and text composers over a shared base. The base builds the bar and summary and
 * runs Send and Cancel. The subclasses hold the message, hand it to the outbox and tell a weakly
 * held delegate the result. The base reaches the subclasses through four hooks: summary for the
 * lines, screenTitle for the bar, deliver for sending and finish for reporting.
 */
#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/Outbox.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace pf {

class Label;
class MailComposeViewController;
class MessageComposeViewController;
class NavigationBar;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };
enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

// The default method does nothing, so a delegate overrides only what it needs.
class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The composer is done; the delegate dismisses it.
    virtual void mailComposeController_didFinishWithResult_error(MailComposeViewController&, MailComposeResult,
                                                                 const Error* /*error*/) { }
};

class MessageComposeViewControllerDelegate {
public:
    virtual ~MessageComposeViewControllerDelegate() = default;
    virtual void messageComposeViewController_didFinishWithResult(MessageComposeViewController&, MessageComposeResult) { }
};

// The screen a composer shows: a bar with Cancel and Send over the message's fields. Send hands
// the message to the outbox (Outbox::shared) and tells the delegate sent or failed; Cancel tells
// it cancelled. Made only when the device can send (canSendMail / canSendText).
class ComposeViewController : public ViewController {
public:
    void loadView() override;
    // What Send and Cancel do (tests press them).
    void send();
    // Never calls deliver; it only reports cancelled.
    void cancel();
    const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }

protected:
    // The lines shown under the bar.
    virtual std::vector<std::string> summary() const = 0;
    // True when the outbox took the message; only send calls it.
    virtual bool deliver() = 0;
    // When cancelled is true, sent is ignored; otherwise sent chooses between sent and failed.
    virtual void finish(bool cancelled, bool sent) = 0;
    // Read once, when loadView builds the navigation item, so a later subject change does not
    // retitle a loaded screen.
    virtual std::string screenTitle() const = 0;

private:
    // Empty until loadView runs.
    std::shared_ptr<NavigationBar> bar_;
};

class MailComposeViewController : public ComposeViewController {
public:
    static bool canSendMail();

    void setToRecipients(std::vector<std::string> recipients) { mail_.to = std::move(recipients); }
    void setCcRecipients(std::vector<std::string> recipients) { mail_.cc = std::move(recipients); }
    void setBccRecipients(std::vector<std::string> recipients) { mail_.bcc = std::move(recipients); }
    void setSubject(std::string subject) { mail_.subject = std::move(subject); }
    void setMessageBody_isHTML(std::string body, bool isHTML)
    {
        mail_.body = std::move(body);
        // The flag travels with the message; the summary shows the body as plain text either way.
        mail_.bodyIsHTML = isHTML;
    }
    const MailMessage& message() const { return mail_; }
    // Held weakly: the composer does not keep its delegate alive, and a delegate that is gone
    // hears nothing.
    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

protected:
    std::vector<std::string> summary() const override;
    bool deliver() override;
    void finish(bool cancelled, bool sent) override;
    // An empty subject shows "New Message".
    std::string screenTitle() const override { return mail_.subject.empty() ? "New Message" : mail_.subject; }

private:
    MailMessage mail_;
    std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
};

class MessageComposeViewController : public ComposeViewController {
public:
    static bool canSendText();

    void setRecipients(std::vector<std::string> recipients) { text_.recipients = std::move(recipients); }
    void setBody(std::string body) { text_.body = std::move(body); }
    const TextMessage& message() const { return text_; }
    void setMessageComposeDelegate(std::weak_ptr<MessageComposeViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

protected:
    std::vector<std::string> summary() const override;
    bool deliver() override;
    void finish(bool cancelled, bool sent) override;
    std::string screenTitle() const override { return "New Message"; }

private:
    TextMessage text_;
    std::weak_ptr<MessageComposeViewControllerDelegate> delegate_;
};

} // namespace pf
