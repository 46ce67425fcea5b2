/*
 * Builds the activation overlay web view and reports opener events to its own page. initWithFrame
 * makes the view transparent, clipped, unscrollable and resizing with its superview; each opener
 * callback posts a JS notification with no user info back into this same view.
 */
#include "bannerads/BRXActivationView.h"

#include "bannerads/BRXNotificationCenter.h"
#include "platform/ui/Color.h"
#include "platform/ui/ScrollView.h"

std::shared_ptr<BRXActivationView> BRXActivationView::initWithFrame(const pf::Rect& frame)
{
    auto view = std::make_shared<BRXActivationView>(frame);
    view->setBackgroundColor(pf::Color::clear());
    view->setOpaque(false);
    view->scrollView()->setScrollEnabled(false);
    view->scrollView()->setScrollsToTop(false);
    view->setClipsToBounds(true);
    view->setScalesPageToFit(false);
    view->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    view->setAllowsPageDialogs(false);
    return view;
}

void BRXActivationView::didLeaveApplication() { BRXNotificationCenter::postJSNotification_userInfo_webView("onleaveapp", std::nullopt, *this); }

void BRXActivationView::didOpenInApplication() { BRXNotificationCenter::postJSNotification_userInfo_webView("onopeninapp", std::nullopt, *this); }
