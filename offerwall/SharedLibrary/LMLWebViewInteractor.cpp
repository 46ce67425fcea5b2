/*
 * Holds each interactor's selector-to-action table and the helpers its actions reply with. Replies
 * go through the command's weak browser pointer and LMLWebViewCommandURL::replyScript, so a
 * browser already gone or a bad callback name ends in no script at all.
 */
#include "offerwall/SharedLibrary/LMLWebViewInteractor.h"

#include "offerwall/SharedLibrary/LMLWebViewCommandURL.h"
#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"

const std::string& LMLWebViewCommand::value(std::string_view key) const
{
    // A static empty string lets value return a reference that stays valid when the key is
    // missing.
    static const std::string kEmpty;
    auto it = query.find(std::string(key));
    return it == query.end() ? kEmpty : it->second;
}

void LMLWebViewInteractor::addAction(std::string selector, Action action) { actions_[std::move(selector)] = std::move(action); }

// The transparent comparator lets a string_view be looked up without building a std::string.
bool LMLWebViewInteractor::respondsToSelector(std::string_view selector) const { return actions_.find(selector) != actions_.end(); }

bool LMLWebViewInteractor::performSelector(std::string_view selector, const LMLWebViewCommand& command) const
{
    auto it = actions_.find(selector);
    if (it == actions_.end())
        return false;
    Action action = it->second; // the action may replace itself
    action(command);
    return true;
}

void LMLWebViewInteractor::_actionRequestInfo_result(const LMLWebViewCommand& command, const std::optional<std::string>& result)
{
    // No result becomes an empty string, so the page gets callback("") rather than callback(null).
    replyOrNull(command, result.value_or(std::string()));
}

void LMLWebViewInteractor::replyOrNull(const LMLWebViewCommand& command, const std::optional<std::string>& result)
{
    auto delegate = command.delegate.lock();
    const std::string& callback = command.value("callback");
    // Without a live browser there is nowhere to run a reply. Without a callback the command asked
    // for none.
    if (!delegate || callback.empty())
        return;
    if (auto script = LMLWebViewCommandURL::replyScript(callback, result))
        delegate->evaluateJavaScriptWithoutWaiting(*script);
}

bool LMLWebViewInteractor::askingOriginShows(const LMLWebViewCommand& command)
{
    auto delegate = command.delegate.lock();
    return delegate && LMLWebViewOrigins::sameOrigin(delegate->shownPageOrigin(), command.pageOrigin);
}
