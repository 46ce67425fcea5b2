/*
 * Shows one modal login sheet at a time for requests that need server or proxy credentials, and
 * keeps the sheet on screen and the requests queued behind it in one process-wide state.
 * presentAuthenticationDialogForRequest either queues the request or builds a dialog. show lays
 * out a navigation bar and a table of text fields, then presents the dialog from a small,
 * non-interactive controller added to the first window. Login and Cancel act on the dialog's own
 * request and on every queued request in the same request space, then dismiss. When the sheet
 * disappears, viewDidDisappear clears the current slot and schedules presentNextDialog, which
 * takes the front of the queue.
 */
#include "net/http/HttpAuthenticationDialog.h"

#include "net/http/HttpRequest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <numbers>

namespace {

// Process-wide sheet state: `current` is the dialog on screen, or null; `waiting` holds queued
// requests in the order they asked.
struct DialogState {
    std::shared_ptr<HttpAuthenticationDialog> current;
    std::vector<std::shared_ptr<HttpRequest>> waiting;
};

// Main thread only.
DialogState& state()
{
    // Allocated once and never deleted, so the reference stays valid for the rest of the process,
    // even during static destruction.
    static DialogState* s = new DialogState;
    return *s;
}

constexpr double kFieldInset = 10;
constexpr const char* kNTLM = "NTLM";

// A proxy sheet reads the proxy's scheme and a server sheet reads the server's, so NTLM and Basic
// checks follow the side being logged in to.
const std::string& schemeFor(const HttpRequest& request, HttpAuthenticationDialog::Type type)
{
    return type == HttpAuthenticationDialog::ProxyLogin ? request.proxyAuthenticationScheme() : request.authenticationScheme();
}

// Two requests match only if their authenticationNeeded values are equal. Two requests with no URL
// match each other, and a request with a URL never matches one without. Otherwise host, port,
// scheme and realm must all be equal.
bool sameRequestSpace(const HttpRequest& a, const HttpRequest& b)
{
    if (a.authenticationNeeded() != b.authenticationNeeded())
        return false;
    auto ua = a.url(), ub = b.url();
    if (!ua || !ub)
        return !ua && !ub;
    return ua->host() == ub->host() && ua->port() == ub->port() && ua->scheme() == ub->scheme()
        && a.authenticationRealm() == b.authenticationRealm();
}

} // namespace

// Each observer block captures a raw `this`, which is only valid because the destructor removes
// every token in observers_.
HttpAuthenticationDialog::HttpAuthenticationDialog()
{
    auto& center = pf::NotificationCenter::defaultCenter();
    // The dialog removes them before it goes.
    observers_.push_back(center.addObserverForName_object_queue_usingBlock(pf::kKeyboardWillShowNotification, nullptr, nullptr,
        [this](const pf::Notification& n) { keyboardWillShow(n); }));
    auto& device = pf::Device::currentDevice();
    // Orientation tracking happens only on phones. Notification generation is switched on only if
    // it was off, and the flag records that, so the destructor turns it back off only when this
    // dialog turned it on.
    if (device.userInterfaceIdiom() == pf::UserInterfaceIdiom::Phone) {
        if (!device.isGeneratingDeviceOrientationNotifications()) {
            device.beginGeneratingDeviceOrientationNotifications();
            didEnableRotationNotifications_ = true;
        }
        observers_.push_back(center.addObserverForName_object_queue_usingBlock(pf::kDeviceOrientationDidChangeNotification, nullptr,
            nullptr, [this](const pf::Notification& n) { orientationChanged(n); }));
    }
}

// Undoes the constructor's registrations, takes the hosting view out of its window, and clears the
// table's data-source and delegate pointers, which point at this object.
HttpAuthenticationDialog::~HttpAuthenticationDialog()
{
    for (auto token : observers_)
        pf::NotificationCenter::defaultCenter().removeObserver(token);
    if (didEnableRotationNotifications_)
        pf::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
    if (presentingController_ && presentingController_->isViewLoaded())
        presentingController_->view()->removeFromSuperview();
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void HttpAuthenticationDialog::setRequest(std::shared_ptr<HttpRequest> request, Type type)
{
    request_ = std::move(request);
    type_ = type;
}

void HttpAuthenticationDialog::presentAuthenticationDialogForRequest(const std::shared_ptr<HttpRequest>& request)
{
    auto& s = state();
    // While a sheet is showing, the request only joins the queue. It gets its own sheet later,
    // through presentNextDialog, unless a Login or Cancel on the current sheet covers it first.
    if (s.current) {
        s.waiting.push_back(request);
        return;
    }
    if (pf::Application::sharedApplication().windows().empty()) {
        // Nothing to show a sheet on: it could never be answered.
        request->cancelAuthentication();
        return;
    }
    auto dialog = std::make_shared<HttpAuthenticationDialog>();
    // An authenticationNeeded value of 2 gives a proxy sheet; any other value gives a server
    // sheet. `current` is set before show() runs, so requests that arrive while it shows are
    // queued.
    dialog->setRequest(request, request->authenticationNeeded() == 2 ? ProxyLogin : ServerLogin);
    s.current = dialog;
    dialog->show();
}

std::shared_ptr<HttpAuthenticationDialog> HttpAuthenticationDialog::currentDialog()
{
    return state().current;
}

std::vector<std::shared_ptr<HttpRequest>> HttpAuthenticationDialog::waitingRequests()
{
    return state().waiting;
}

// Only starts the animated dismissal. The state is cleared later, in viewDidDisappear. If the
// sheet was never presented, there is no presenter and nothing happens.
void HttpAuthenticationDialog::dismissCurrent()
{
    if (auto current = state().current; current && current->presentingController_)
        current->presentingController_->dismissViewControllerAnimated_completion(true);
}

void HttpAuthenticationDialog::requestWasCancelled(const std::shared_ptr<HttpRequest>& request)
{
    auto& s = state();
    // std::erase drops every queued copy of the request. Its sheet, if on screen, is dismissed
    // without cancelling its login here.
    std::erase(s.waiting, request);
    if (s.current && s.current->request_ == request)
        dismissCurrent();
}

void HttpAuthenticationDialog::dismiss()
{
    // The current dialog goes through dismissCurrent. A dialog that is not current still dismisses
    // itself through its own presenter, if it has one.
    if (state().current.get() == this)
        dismissCurrent();
    else if (presentingController_)
        presentingController_->dismissViewControllerAnimated_completion(true);
}

const std::shared_ptr<HttpAutorotatingViewController>& HttpAuthenticationDialog::presentingController()
{
    // Created lazily with a zero-size frame and no user interaction, so adding it to a window
    // hosts the presentation without covering or catching touches.
    if (!presentingController_) {
        presentingController_ = std::make_shared<HttpAutorotatingViewController>();
        const auto& view = presentingController_->view();
        view->setFrame(pf::Rect(0, 0, 0, 0));
        view->setUserInteractionEnabled(false);
    }
    return presentingController_;
}

void HttpAuthenticationDialog::show()
{
    const auto& root = view();
    // Every existing subview is removed first, so a second call rebuilds the sheet instead of
    // stacking new views on the old ones.
    for (auto subviews = root->subviews(); const auto& subview : subviews)
        subview->removeFromSuperview();

    bar_ = std::make_shared<pf::NavigationBar>(pf::Rect(0, 0, root->bounds().size.width, pf::NavigationBar::kHeight));
    bar_->setAutoresizingMask(pf::AutoresizingFlexibleWidth);
    root->addSubview(bar_);
    auto item = std::make_shared<pf::NavigationItem>();
    bar_->pushNavigationItem_animated(item, false);
    // The title is the proxy's host for a proxy sheet. For a server sheet it is the URL's host, or
    // empty when there is no URL or host.
    std::string title = type_ == ProxyLogin ? request_->proxyHost() : (request_->url() ? request_->url()->host().value_or("") : "");
    item->setTitle(title);
    // The buttons keep only a weak reference, since they are owned by views the dialog owns. A
    // strong capture would keep the dialog alive through its own bar.
    std::weak_ptr<HttpAuthenticationDialog> weak = std::static_pointer_cast<HttpAuthenticationDialog>(shared_from_this());
    item->setLeftBarButtonItem(pf::BarButtonItem::initWithBarButtonSystemItem(pf::BarButtonSystemItem::Cancel, [weak](pf::BarButtonItem&) {
        if (auto dialog = weak.lock())
            dialog->cancelAuthenticationFromDialog();
    }));
    item->setRightBarButtonItem(pf::BarButtonItem::initWithTitle_style("Login", pf::BarButtonItemStyle::Done, [weak](pf::BarButtonItem&) {
        if (auto dialog = weak.lock())
            dialog->loginWithCredentialsFromDialog();
    }));

    // The table starts at full size. showTitle then moves it below the bar once the bar's height,
    // with or without its prompt, is known.
    tableView_ = std::make_shared<pf::TableView>(pf::Rect(0, 0, root->bounds().size.width, root->bounds().size.height),
                                                 pf::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    tableView_->setDelegate(this);
    tableView_->setDataSource(this);
    root->addSubview(tableView_);
    showTitle();
    // The rows are made now, so the fields are there before the table first lays them out.
    cells_.clear();
    for (int section = 0; section < numberOfSectionsInTableView(*tableView_); ++section)
        for (int row = 0; row < tableView_numberOfRowsInSection(*tableView_, section); ++row)
            tableView_cellForRowAtIndexPath(*tableView_, pf::IndexPath::indexPathForRow_inSection(row, section));
    tableView_->reloadData();

    // With no window left, the sheet is built but not presented.
    auto windows = pf::Application::sharedApplication().windows();
    if (windows.empty())
        return;
    const auto& presenter = presentingController();
    windows.front()->addSubview(presenter->view());
    // Focusing the user-name field right away brings up the keyboard, which triggers
    // keyboardWillShow.
    presenter->presentViewController_animated_completion(shared_from_this(), true);
    if (auto field = usernameField())
        field->becomeFirstResponder();
}

void HttpAuthenticationDialog::showTitle()
{
    auto item = bar_->topItem();
    // The prompt line appears only in portrait; in other orientations it is cleared, so the bar
    // fits a shorter height.
    if (pf::isPortrait(pf::Device::currentDevice().orientation()))
        item->setPrompt(type_ == ProxyLogin ? "Login to this secure proxy server." : "Login to this secure server.");
    else
        item->setPrompt("");
    // The table fills the space under the fitted bar, with its height clamped at 0. For example,
    // bounds 320×480 with a 74-high bar give a table at y 74 that is 406 high.
    auto fitted = bar_->sizeThatFits(view()->bounds().size);
    bar_->setFrame(pf::Rect(0, 0, view()->bounds().size.width, fitted.height));
    const double top = fitted.height;
    tableView_->setFrame(pf::Rect(0, top, view()->bounds().size.width, std::max(0.0, view()->bounds().size.height - top)));
}

std::vector<std::shared_ptr<HttpRequest>> HttpAuthenticationDialog::requestsRequiringTheseCredentials() const
{
    std::vector<std::shared_ptr<HttpRequest>> matching;
    // The sheet's own request is skipped during the scan and appended at the end, so it comes last
    // and appears once even though it also passes sameRequestSpace.
    for (const auto& waiting : state().waiting)
        if (waiting != request_ && sameRequestSpace(*waiting, *request_))
            matching.push_back(waiting);
    matching.push_back(request_);
    return matching;
}

namespace {
// Removes every copy of the request, so a request that is answered or cancelled is never popped
// again by presentNextDialog.
void leaveWaitingList(const std::shared_ptr<HttpRequest>& request)
{
    auto& waiting = state().waiting;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), request), waiting.end());
}
}

void HttpAuthenticationDialog::cancelAuthenticationFromDialog()
{
    // Each matching request has its login cancelled and leaves the queue. The sheet's own request
    // is not in the queue, so removing it changes nothing.
    for (const auto& request : requestsRequiringTheseCredentials()) {
        request->cancelAuthentication();
        leaveWaitingList(request);
    }
    dismiss();
}

void HttpAuthenticationDialog::loginWithCredentialsFromDialog()
{
    // A field that does not exist reads as an empty string.
    auto textOf = [](const std::shared_ptr<pf::TextField>& field) { return field ? field->text() : std::string(); };
    const std::string user = textOf(usernameField());
    const std::string password = textOf(passwordField());
    // The domain is read, and passed on, only for NTLM, the only scheme whose table has a domain
    // row.
    const bool ntlm = usesNTLM();
    const std::string domain = ntlm ? textOf(domainField()) : std::string();
    for (const auto& request : requestsRequiringTheseCredentials()) {
        // Credentials go on the proxy side or the server side according to the sheet's type. Each
        // request is then retried and removed from the queue.
        if (type_ == ProxyLogin) {
            request->setProxyUsername(user);
            request->setProxyPassword(password);
            if (ntlm)
                request->setProxyDomain(domain);
        } else {
            request->setUsername(user);
            request->setPassword(password);
            if (ntlm)
                request->setDomain(domain);
        }
        request->retryUsingSuppliedCredentials();
        leaveWaitingList(request);
    }
    dismiss();
}

void HttpAuthenticationDialog::presentNextDialog()
{
    auto& waiting = state().waiting;
    // Takes only the front request. Other matching ones may already have been removed by the last
    // Login or Cancel.
    if (waiting.empty())
        return;
    auto next = waiting.front();
    waiting.erase(waiting.begin());
    presentAuthenticationDialogForRequest(next);
}

void HttpAuthenticationDialog::viewDidDisappear(bool animated)
{
    HttpAutorotatingViewController::viewDidDisappear(animated);
    // Holding a strong reference keeps this dialog alive after `s.current.reset()` below, which
    // may drop the last other owner while the method is still running.
    auto keep = shared_from_this();
    auto& s = state();
    // Only the dialog recorded as current clears the shared state and brings up the next sheet.
    if (s.current.get() != this)
        return;
    s.current.reset();
    if (presentingController_ && presentingController_->isViewLoaded())
        presentingController_->view()->removeFromSuperview();
    // The next sheet is started on a later main run-loop turn rather than from inside this
    // disappearance callback.
    pf::RunLoop::main().perform([] { presentNextDialog(); });
}

void HttpAuthenticationDialog::keyboardWillShow(const pf::Notification& notification)
{
    if (!tableView_)
        return;
    // The keyboard frame is read from a string in the notification. If it cannot be parsed, the
    // table is left as it is.
    auto frame = pf::rectFromString(notification.userInfo[pf::kKeyboardFrameEndUserInfoKey].stringValue());
    if (!frame)
        return;
    // The bottom content and indicator insets are both set to the keyboard's height, so the rows
    // can scroll clear of it.
    auto insets = tableView_->contentInset();
    insets.bottom = frame->size.height;
    tableView_->setContentInset(insets);
    auto indicators = tableView_->scrollIndicatorInsets();
    indicators.bottom = frame->size.height;
    tableView_->setScrollIndicatorInsets(indicators);
    // The last section's footer (how the password travels) is scrolled up into sight above the
    // keyboard.
    const int last = tableView_->numberOfSections() - 1;
    if (last < 0)
        return;
    // Example: a table 480 high with a 216 keyboard leaves 264 visible. If the footer's bottom is
    // at 300 and the offset is 0, the offset becomes 36. If the footer is already in sight,
    // nothing scrolls.
    const double visibleHeight = tableView_->bounds().height() - insets.bottom;
    const double footerBottom = tableView_->rectForSection(last).maxY();
    pf::Point offset = tableView_->contentOffset();
    if (footerBottom > offset.y + visibleHeight) {
        offset.y = footerBottom - visibleHeight;
        tableView_->setContentOffset_animated(offset, false);
    }
}

void HttpAuthenticationDialog::orientationChanged(const pf::Notification&)
{
    // Nothing happens before show() has built the bar or while the view is not loaded.
    if (!bar_ || !isViewLoaded())
        return;
    showTitle();
    auto orientation = pf::Device::currentDevice().orientation();
    pf::Rect frame = pf::Screen::mainScreen().applicationFrame();
    double angle = 0;
    // Upside down turns the view by π, and the two landscapes by ±π/2, swapping the frame's width
    // and height. Portrait and all other orientations use angle 0.
    switch (orientation) {
    case pf::DeviceOrientation::PortraitUpsideDown:
        angle = std::numbers::pi;
        break;
    case pf::DeviceOrientation::LandscapeLeft:
        angle = std::numbers::pi / 2;
        std::swap(frame.size.width, frame.size.height);
        break;
    case pf::DeviceOrientation::LandscapeRight:
        angle = -std::numbers::pi / 2;
        std::swap(frame.size.width, frame.size.height);
        break;
    default:
        break;
    }
    auto root = view();
    // Over 0.3 s the view takes the rotation and moves to the application frame's origin. It keeps
    // its current size.
    pf::View::animateWithDuration(0.3, [root, angle, frame] {
        root->setTransform(pf::AffineTransform::makeRotation(angle));
        root->setFrame(pf::Rect(frame.origin, root->frame().size));
    });
}

bool HttpAuthenticationDialog::usesNTLM() const
{
    // True only for a scheme equal to "NTLM", and false when there is no request.
    return request_ && schemeFor(*request_, type_) == kNTLM;
}

std::shared_ptr<pf::TextField> HttpAuthenticationDialog::textFieldInRow(int row, int section) const
{
    // Cell slots follow this layout: section 0 rows 0 and 1 are slots 0 and 1 (user name and
    // password), and section 1 row r is slot 2+r (domain row 0 → slot 2). Before show(), or for a
    // negative row, a section above 1 or a missing slot, the result is null.
    size_t index = section == 0 ? size_t(row) : 2 + size_t(row);
    if (section > 1 || row < 0 || index >= cells_.size() || !cells_[index])
        return nullptr;
    // The cell's own labels sit in its content view too.
    for (const auto& subview : cells_[index]->contentView()->subviews())
        if (auto field = std::dynamic_pointer_cast<pf::TextField>(subview))
            return field;
    return nullptr;
}

int HttpAuthenticationDialog::numberOfSectionsInTableView(pf::TableView&)
{
    // A second section exists only for NTLM, and it holds the domain row.
    return usesNTLM() ? 2 : 1;
}

int HttpAuthenticationDialog::tableView_numberOfRowsInSection(pf::TableView&, int section)
{
    // Section 0 holds user name and password; any other section holds one row.
    return section == 0 ? 2 : 1;
}

std::shared_ptr<pf::TableViewCell> HttpAuthenticationDialog::tableView_cellForRowAtIndexPath(pf::TableView&, const pf::IndexPath& path)
{
    // Uses the same slot layout as textFieldInRow. cells_ grows as needed, and a cell already made
    // is returned as it is, so fields and their typed text survive reloads.
    size_t index = path.section == 0 ? size_t(path.row) : 2 + size_t(path.row);
    if (cells_.size() <= index)
        cells_.resize(index + 1);
    if (cells_[index])
        return cells_[index];
    auto cell = std::make_shared<pf::TableViewCell>(pf::TableViewCellStyle::Default, "");
    cell->setSelectionStyle(pf::TableViewCellSelectionStyle::None);
    const auto& content = cell->contentView();
    auto bounds = content->bounds();
    // The field is inset by kFieldInset on every side of the content view, with its size clamped
    // at 0. Autoresizing keeps it fitted as the cell resizes.
    auto field = std::make_shared<pf::TextField>(pf::Rect(kFieldInset, kFieldInset, std::max(0.0, bounds.size.width - 2 * kFieldInset),
                                                          std::max(0.0, bounds.size.height - 2 * kFieldInset)));
    field->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    field->setAutocapitalizationType(pf::TextAutocapitalizationType::None);
    field->setAutocorrectionType(pf::TextAutocorrectionType::No);
    // The placeholder depends on position: (0,0) is User, (0,1) is Password with secure entry, and
    // any section-1 row is Domain.
    if (path.section == 0 && path.row == 0) {
        field->setPlaceholder("User");
    } else if (path.section == 0) {
        field->setPlaceholder("Password");
        field->setSecureTextEntry(true);
    } else {
        field->setPlaceholder("Domain");
    }
    content->addSubview(field);
    cells_[index] = cell;
    return cell;
}

std::string HttpAuthenticationDialog::tableView_titleForHeaderInSection(pf::TableView&, int section)
{
    // Only the first section has a header, and it shows the realm, or nothing if there is none.
    return section == 0 && request_ ? request_->authenticationRealm().value_or("") : "";
}

std::string HttpAuthenticationDialog::tableView_titleForFooterInSection(pf::TableView& table, int section)
{
    // Only the last section has a footer: the password section, or the domain section under NTLM.
    if (section != numberOfSectionsInTableView(table) - 1 || !request_)
        return "";
    // Basic sends the password readable by anyone on the way: to a proxy always (the client talks
    // to it in plain HTTP), to a server unless over https.
    const bool basic = schemeFor(*request_, type_) == "Basic";
    const bool https = type_ == ServerLogin && request_->url() && request_->url()->scheme() == "https";
    // For example, Basic to an http server gives "in the clear", the same scheme over https gives
    // "securely", Basic to a proxy always gives "in the clear", and any other scheme gives
    // "securely".
    return basic && !https ? "Password will be sent in the clear." : "Password will be sent securely.";
}

double HttpAuthenticationDialog::tableView_heightForHeaderInSection(pf::TableView&, int section)
{
    if (section != 0)
        return 0;
    // Only section 0 has a header: 54 high on pads and 30 elsewhere.
    return pf::Device::currentDevice().userInterfaceIdiom() == pf::UserInterfaceIdiom::Pad ? 54 : 30;
}

double HttpAuthenticationDialog::tableView_heightForFooterInSection(pf::TableView& table, int section)
{
    // Matches the footer title: 30 high on the last section and 0 elsewhere.
    return section == numberOfSectionsInTableView(table) - 1 ? 30 : 0;
}
