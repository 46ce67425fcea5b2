#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <string>

namespace pf {

class Application;

// What the program is told about its life. Every operation is optional (empty defaults).
//
// The order: launch is application_didFinishLaunchingWithOptions then, once the host has drawn the
// first frame (Application::performAfterFirstFrame), applicationDidBecomeActive;
// leaving the foreground is applicationWillResignActive then applicationDidEnterBackground;
// returning is applicationWillEnterForeground then applicationDidBecomeActive; ending is
// applicationWillResignActive (when active) then applicationWillTerminate.
//
// A URL opened by another app comes to application_openURL_sourceApplication_annotation; its
// default passes the URL on to the older application_handleOpenURL, so a delegate answers either.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // options: a dictionary, with the URL the app was launched for under
    // "UIApplicationLaunchOptionsURLKey" and its sender under
    // "UIApplicationLaunchOptionsSourceApplicationKey" when there is one.
    virtual bool application_didFinishLaunchingWithOptions(Application& /*application*/, const Value& /*options*/)
    {
        return true;
    }
    virtual void applicationDidBecomeActive(Application& /*application*/) { }
    virtual void applicationWillResignActive(Application& /*application*/) { }
    virtual void applicationDidEnterBackground(Application& /*application*/) { }
    virtual void applicationWillEnterForeground(Application& /*application*/) { }
    virtual void applicationWillTerminate(Application& /*application*/) { }
    // The device runs short of memory: drop what can be made again.
    virtual void applicationDidReceiveMemoryWarning(Application& /*application*/) { }

    virtual bool application_openURL_sourceApplication_annotation(Application& application, const URL& url,
                                                                  const std::string& /*sourceApplication*/,
                                                                  const Value& /*annotation*/)
    {
        return application_handleOpenURL(application, url);
    }
    virtual bool application_handleOpenURL(Application& /*application*/, const URL& /*url*/) { return false; }
};

} // namespace pf
