#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace pf {

// Scripts run in a WebKit view's page, on the program's behalf.
//
// The engine answers an evaluation only through GLib's context, from the web process: a page that
// loops, or a process that is held, may never answer. A synchronous evaluation therefore waits at
// most WebKitEngine::kEvaluationTimeout, running GLib's context alone meanwhile, and tells the
// process watch whether the process answered; while the watch knows it does not, the script goes
// without any wait. The others never wait.

// Runs `script` and waits for its value within the bound: "" if the page gave none in time.
std::string evaluateScriptWithinBound(WebKitWebView* view, const std::string& script);

// Runs `script`; its value is dropped.
void evaluateScriptWithoutWaiting(WebKitWebView* view, const std::string& script);

// Runs `script` without waiting; `done` gets its value (null on failure) while `*alive` holds.
void evaluateScriptThen(WebKitWebView* view, const std::string& script, std::shared_ptr<bool> alive,
                        std::function<void(JSCValue*)> done);

// A script's value as the view gives it: strings as they are, numbers and booleans as script
// prints them, anything else "".
std::string scriptValueText(JSCValue* value);

// A number's value; 0 for anything else.
double scriptValueNumber(JSCValue* value);

} // namespace pf
