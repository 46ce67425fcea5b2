#pragma once

#include "platform/web/WebKitEngine.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pf {

// The process's one WebKitGTK web context and the web process its pages share (see WebKitEngine).
//
// It starts in steps, each done once and in order: GTK, the web context with its settings, the
// process anchor. The anchor is a WebKit view kept for the process's life that shows no page of
// the program's: every page is made related to it, so all pages run in its web process, which the
// first page (or the warm-up) starts and the next load starts again after it ends. A step that
// finds the engine cannot run here keeps the reason and ends the start.
//
// Main thread, except setEphemeral, setDataFolder, acceptServerCertificate and unavailableReason.
class WebKitContext {
public:
    static WebKitContext& shared();

    // Does the steps left; false when GTK and WebKit cannot run here.
    bool start();
    // The steps one per turn of the main run loop in its default mode, then a small page in the
    // anchor (a line of text, so the process has its fonts too), which starts the web process when
    // no page has.
    void warmUp();
    // Whether the warm-up's page has finished loading.
    bool isWarmedUp() const { return warmedUp_; }

    void setEphemeral(bool ephemeral);
    // The web processes' memory limit in megabytes (see WebKitEngine::setMemoryLimit).
    void setMemoryLimit(unsigned megabytes);
    unsigned memoryLimit() const;
    void setDataFolder(const std::string& folder);
    void acceptServerCertificate(const std::string& certificatePEM, const std::string& host);
    // Gives the context every certificate accepted so far again: a network process the engine
    // starts anew (after the process watch ended one) knows none of them. Main thread.
    void acceptServerCertificatesAgain();
    std::string unavailableReason() const;

    // A page has gone: the shared web process is to give back what it held soon (see the .cpp).
    // After a start that succeeded; main thread.
    void collectGarbageSoon();

    // After a start that succeeded. A page's own settings, as the context's are (every property
    // and feature): what a page changes in its own (its media playback) leaves the other pages' as
    // they are. A new reference.
    WebKitSettings* makePageSettings() const;
    WebKitWebView* processAnchor() const { return processAnchor_; }

private:
    enum class Step { Gtk, Context, ProcessAnchor, Done };

    WebKitContext() = default;
    bool startNextStep();
    bool startGtk();
    void makeWebContext();
    // The folder of the engine's caches: the website data's, and the desktop's cache folder's.
    std::string cachesFolder() const;
    void makeProcessAnchor();
    void scheduleWarmUpStep();
    void warmUpStep();

    mutable std::mutex mutex_;
    Step nextStep_ = Step::Gtk;
    std::string unavailable_; // why not, when it cannot run
    bool ephemeral_ = false;
    unsigned memoryLimit_ = WebKitEngine::kMemoryLimit; // megabytes
    std::string dataFolder_; // "" for the app's Library
    // Server certificates accepted per host (PEM, host), given to the context when it is made.
    std::vector<std::pair<std::string, std::string>> acceptedCertificates_;
    WebKitWebContext* web_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    WebKitWebView* processAnchor_ = nullptr;
    bool warmUpLoaded_ = false; // the warm-up's page was given to the anchor
    std::atomic<bool> warmedUp_ = false;
};

} // namespace pf
