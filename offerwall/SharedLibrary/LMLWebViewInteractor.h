#pragma once

#include "platform/web/WebViewDelegate.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What the bridge's interactors ask of the in-app browser that routed a command to them.
class LMLWebViewProtocolDelegate {
public:
    virtual ~LMLWebViewProtocolDelegate() = default;
    // Runs the script in the page shown, after those given before, without waiting for it.
    virtual void evaluateJavaScriptWithoutWaiting(const std::string& script) = 0;
    // The origin of the page shown now (unknown with none): a reply made later goes only to a
    // page of the origin that asked.
    virtual pf::WebOrigin shownPageOrigin() const = 0;
};

// One command routed to an interactor: the query's pairs (empty without any), the browser that
// routed it, the kit origin of the document that asked and that of the page it was in (the main
// frame's, where replies run).
struct LMLWebViewCommand {
    std::map<std::string, std::string> query;
    std::weak_ptr<LMLWebViewProtocolDelegate> delegate;
    pf::WebOrigin origin;
    pf::WebOrigin pageOrigin;

    // The query's value for the key, "" when absent.
    const std::string& value(std::string_view key) const;
    bool has(std::string_view key) const { return query.find(std::string(key)) != query.end(); }
};

// A named receiver of the script bridge's commands: a table of actions keyed by selector text
// ("actionProtocol:"), and optionally a fallback for the commands the table lacks (action_dict).
// Subclasses fill the table in their constructors; the kit's own subclasses add to it.
class LMLWebViewInteractor {
public:
    using Action = std::function<void(const LMLWebViewCommand& command)>;

    LMLWebViewInteractor() = default;
    virtual ~LMLWebViewInteractor() = default;
    LMLWebViewInteractor(const LMLWebViewInteractor&) = delete;
    LMLWebViewInteractor& operator=(const LMLWebViewInteractor&) = delete;

    // Adds or replaces the action of a selector.
    void addAction(std::string selector, Action action);
    bool respondsToSelector(std::string_view selector) const;
    // Runs the selector's action; false when there is none.
    bool performSelector(std::string_view selector, const LMLWebViewCommand& command) const;

    // The fallback for commands without an action (the command as written); none by default.
    virtual bool respondsToActionDict() const { return false; }
    virtual void action_dict(const std::string& /*command*/, const LMLWebViewCommand& /*command*/) { }

    // The reply: `callback("<escaped result>")` run in the page, only when the browser is still
    // there and the query names a callback (an identifier path; anything else gets no reply).
    static void _actionRequestInfo_result(const LMLWebViewCommand& command, const std::optional<std::string>& result);
    // The same with a bare null for no result ("callback(null)").
    static void replyOrNull(const LMLWebViewCommand& command, const std::optional<std::string>& result);
    // Whether the browser still shows a page of the origin the command was asked in.
    static bool askingOriginShows(const LMLWebViewCommand& command);

private:
    std::map<std::string, Action, std::less<>> actions_;
};
