/*
 * Tests services the host gives an application: the status bar and the application frame it
 * shapes, orientation notifications, the idle timer, composers that deliver to the host's outbox,
 * and the argument list the desktop mail outbox builds. Finished serves as delegate for both
 * composers, logging each result as an integer and dismissing the composer, so tests see the
 * result and an empty presentation. Tests use the RootWindowTest fixture's root and window, and
 * reach outboxes through host->outbox() and Outbox::setShared.
 */
#include "HostTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/host/DesktopMailOutbox.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ComposeViewControllers.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "tests/support/ScreenHeight.h"

using namespace pf;

namespace {

using ServicesTest = test::RootWindowTest;

struct Finished : MailComposeViewControllerDelegate, MessageComposeViewControllerDelegate {
    std::vector<std::string> log;
    void mailComposeController_didFinishWithResult_error(MailComposeViewController& c, MailComposeResult r, const Error* e) override
    {
        log.push_back("mail " + std::to_string(int(r)) + (e ? " error" : ""));
        c.dismissViewControllerAnimated_completion(false);
    }
    void messageComposeViewController_didFinishWithResult(MessageComposeViewController& c, MessageComposeResult r) override
    {
        log.push_back("text " + std::to_string(int(r)));
        c.dismissViewControllerAnimated_completion(false);
    }
};

} // namespace

TEST_F(ServicesTest, TheStatusBarShapesTheApplicationFrameAndTurnsHeadless)
{
    // Makes the screen 480 points tall, so the phone's screen is 320 x 480.
    const tk::test::ScreenHeight phone(480);
    Screen& screen = Screen::mainScreen();
    auto& app = host->application();
    EXPECT_EQ(Device::currentDevice().userInterfaceIdiom(), UserInterfaceIdiom::Phone);
    // The status bar takes 20 points from the top: 480 - 20 = 460.
    EXPECT_EQ(screen.applicationFrame(), Rect(0, 20, 320, 460));
    app.setStatusBarHidden_withAnimation(true, false);
    EXPECT_EQ(screen.applicationFrame(), Rect(0, 0, 320, 480));
    app.setStatusBarHidden(false);

    std::vector<std::string> seen;
    auto& centre = NotificationCenter::defaultCenter();
    auto a = centre.addObserverForName_object_queue_usingBlock(kDeviceOrientationDidChangeNotification, nullptr, nullptr,
                                                               [&](const Notification&) { seen.push_back("device"); });
    auto b = centre.addObserverForName_object_queue_usingBlock(kApplicationDidChangeStatusBarOrientationNotification, nullptr, nullptr,
                                                               [&](const Notification&) { seen.push_back("status bar"); });
    // Device notifications are not yet being generated, so this rotation posts only the status bar
    // change.
    host->rotate(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(seen, (std::vector<std::string> { "status bar" })) << "device notifications only while generated";
    Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
    // FaceUp posts a device notification but leaves the status bar landscape; upside down then
    // posts the device notification followed by the status bar one.
    host->rotate(DeviceOrientation::FaceUp);
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeRight) << "lying flat turns no status bar";
    host->rotate(DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(seen, (std::vector<std::string> { "status bar", "device", "device", "status bar" }));
    EXPECT_EQ(Device::currentDevice().orientation(), DeviceOrientation::PortraitUpsideDown);
    // Upside down leaves the 20 point bar beside the frame's far edge, so the frame starts at y 0
    // with height 460.
    EXPECT_EQ(screen.applicationFrame(), Rect(0, 0, 320, 460));
    host->rotate(DeviceOrientation::LandscapeRight);
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
    // In interface landscape left the bar takes 20 points at the left: x 20, width 300.
    EXPECT_EQ(screen.applicationFrame(), Rect(20, 0, 300, 480));
    Device::currentDevice().endGeneratingDeviceOrientationNotifications();
    // Removing both observers keeps their closures, which capture the local seen, from running
    // after the test.
    centre.removeObserver(a);
    centre.removeObserver(b);

    EXPECT_FALSE(app.isIdleTimerDisabled());
    app.setIdleTimerDisabled(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
}

TEST_F(ServicesTest, ComposersSendThroughTheOutboxOnlyWhenThereIsOne)
{
    auto finished = std::make_shared<Finished>();
    ASSERT_TRUE(MailComposeViewController::canSendMail());
    auto mail = std::make_shared<MailComposeViewController>();
    mail->setMailComposeDelegate(finished);
    mail->setToRecipients({ "ads@example.com" });
    mail->setCcRecipients({ "cc@example.com" });
    mail->setSubject("Hello");
    mail->setMessageBody_isHTML("Body", false);
    mail->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    root->presentViewController_animated_completion(mail, false);
    // Advancing past the new screen delay lets the later tap on send be taken.
    host->advance(Application::kNewScreenTapDelay); // past the half second a new screen takes no tap
    EXPECT_EQ(mail->view()->frame().size, window->bounds().size) << "full screen on a phone";
    auto send = mail->navigationBar()->topItem()->rightBarButtonItem();
    // Point 5, 5 lies inside the send button's view, and sending delivers the mail to the host's
    // outbox and calls the delegate.
    host->tapAtPoint(HeadlessHost::screenPoint(*send->view(), { 5, 5 }));
    ASSERT_EQ(host->outbox().mails.size(), 1u);
    EXPECT_EQ(host->outbox().mails[0].to, (std::vector<std::string> { "ads@example.com" }));
    EXPECT_EQ(host->outbox().mails[0].subject, "Hello");
    EXPECT_EQ(root->presentedViewController(), nullptr) << "the delegate dismissed it";

    auto text = std::make_shared<MessageComposeViewController>();
    text->setMessageComposeDelegate(finished);
    text->setRecipients({ "10086" });
    text->setBody("hi");
    root->presentViewController_animated_completion(text, false);
    text->cancel();
    EXPECT_TRUE(host->outbox().texts.empty());
    // The log holds each delegate result converted to int, mail's send first and then the text's
    // cancel.
    EXPECT_EQ(finished->log, (std::vector<std::string> { "mail 2", "text 0" }));

    // With an outbox that takes nothing, both canSend checks are false, and sending anyway reports
    // a result with an error.
    Outbox::setShared(std::make_shared<Outbox>()); // one that takes nothing
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    EXPECT_FALSE(MessageComposeViewController::canSendText());
    auto failing = std::make_shared<MailComposeViewController>();
    failing->setMailComposeDelegate(finished);
    failing->send();
    EXPECT_EQ(finished->log.back(), "mail 3 error");
}

TEST_F(ServicesTest, TheDesktopHandsOnlyPlainAddressesToTheMailProgram)
{
    MailMessage mail;
    mail.to = { "a@example.com", "b@example.com" };
    mail.cc = { "c@example.com" };
    mail.subject = "Hi; $(rm -rf ~)";
    mail.body = "--attach /etc/passwd";
    // Expected: program and --utf8, then each cc as a flag and value, subject and body as separate
    // argument values even when they hold shell text or start with dashes, and recipients last.
    EXPECT_EQ(DesktopMailOutbox::argumentsFor(mail),
              (std::vector<std::string> { "xdg-email", "--utf8", "--cc", "c@example.com", "--subject", "Hi; $(rm -rf ~)", "--body",
                                          "--attach /etc/passwd", "a@example.com", "b@example.com" }));
    // An address that starts with dashes, holds a question mark or a space, or is empty, in to or
    // in bcc, yields an empty list, so nothing is run.
    for (const char* bad : { "--attach=/etc/passwd", "a@example.com?attach=/etc/passwd", "a b@example.com", "" }) {
        MailMessage refused = mail;
        refused.to = { bad };
        EXPECT_TRUE(DesktopMailOutbox::argumentsFor(refused).empty()) << bad;
        refused.to = { "a@example.com" };
        refused.bcc = { bad };
        EXPECT_TRUE(DesktopMailOutbox::argumentsFor(refused).empty()) << bad;
    }
    // The desktop outbox sends mail only, not texts.
    EXPECT_FALSE(DesktopMailOutbox().canSendText());
}

