#pragma once

#include "offerwall/ads/LMURIDetectData.h"
#include "platform/foundation/Timer.h"

#include <memory>
#include <string>
#include <vector>

// The launch report and the installed-app detection.
//
// launch() sends one report per call; a reply with code 0 hands its "cfg" to the online
// configuration, starts the detection, marks the launch report as sent for good
// ("kSentLaunchRequestBefore" in the key-value store, written at once) and posts
// kLMLaunchInitRequestFinishedNotification. Failures and refusals are logged only.
//
// Detection: a record per advertised app the user was sent to install, kept in
// Library/.Lumo/uristodt (a damaged file counts as an empty list, and is moved aside). While the
// list is not empty a 60 s timer on the main run loop checks every record: an installed app is
// reported once and dropped, one older than a day dropped unreported. The timer holds the manager
// weakly and stops when the list empties. Main thread.
class LMStateManager : public std::enable_shared_from_this<LMStateManager> {
public:
    static constexpr const char* kLaunchInitRequestFinishedNotification = "kLMLaunchInitRequestFinishedNotification";
    static constexpr const char* kSentLaunchRequestBeforeKey = "kSentLaunchRequestBefore";
    static constexpr const char* kFileName = "uristodt";
    static constexpr double kDetectInterval = 60.0;
    // The notification's object: stands for the class.
    static const void* classObject();

    static std::shared_ptr<LMStateManager> sharedInstance();
    // Forgets the instance and stops its timer (tests: a new process).
    static void resetSharedInstance();
    static void launch();
    static bool launchRequestSentBefore();
    static void startCheckURI(const std::shared_ptr<LMURIDetectData>& record);

    void setRequestSentBefore();
    void fireURIsDetectTimer();
    void detectAllURIs();
    void tellServerDetectedURI(const LMURIDetectData& record);
    void loadURIsToDetectFromFile();
    void saveURIsToFile();
    static std::string URIsFilePath();

    const std::vector<std::shared_ptr<LMURIDetectData>>& URIsToDetect() const { return URIsToDetect_; }
    const std::shared_ptr<pf::Timer>& URIsDetectTimer() const { return URIsDetectTimer_; }

    ~LMStateManager();

private:
    LMStateManager() = default;
    void add(const std::shared_ptr<LMURIDetectData>& record);

    std::vector<std::shared_ptr<LMURIDetectData>> URIsToDetect_;
    std::shared_ptr<pf::Timer> URIsDetectTimer_;
};
