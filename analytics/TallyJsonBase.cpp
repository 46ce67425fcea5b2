/*
 * Keeps the error trace of the last call behind a mutex, and counts container nesting against the
 * configured limit and a fixed ceiling.
 */
#include "analytics/TallyJsonBase.h"

std::optional<std::vector<pf::Error>> TallyJsonBase::errorTrace() const
{
    std::lock_guard lock(traceMutex_);
    return errorTrace_;
}

void TallyJsonBase::addErrorWithCode_description(long code, std::string description)
{
    std::lock_guard lock(traceMutex_);
    // Each new error embeds the previous error's domain, code and userInfo as its underlying
    // error, so the last entry carries the whole chain.
    pf::Dictionary userInfo { { pf::Error::kLocalizedDescriptionKey, std::move(description) } };
    if (errorTrace_ && !errorTrace_->empty()) {
        const pf::Error& previous = errorTrace_->back();
        userInfo.set(pf::Error::kUnderlyingErrorKey,
            pf::Value::makeDictionary({ { "domain", previous.domain }, { "code", previous.code }, { "userInfo", previous.userInfo } }));
    }
    if (!errorTrace_)
        errorTrace_.emplace();
    errorTrace_->push_back(pf::Error { kErrorDomain, code, pf::Value(std::move(userInfo)) });
}

void TallyJsonBase::clearErrorTrace()
{
    std::lock_guard lock(traceMutex_);
    errorTrace_.reset();
}

void TallyJsonBase::setErrorTrace(std::optional<std::vector<pf::Error>> trace)
{
    std::lock_guard lock(traceMutex_);
    errorTrace_ = std::move(trace);
}

bool TallyJsonBase::enterLevel()
{
    // The count rises before the check and is not lowered on failure. The parser and the writer
    // reset depth_ to 0 at the start of each call. With maxDepth 512, the 513th nested container
    // fails; with maxDepth 0, only the 2049th does.
    ++depth_;
    std::uint32_t limit = maxDepth_;
    if ((limit != 0 && depth_ > limit) || depth_ > kNestingCeiling) {
        addErrorWithCode_description(7, "Nested too deep");
        return false;
    }
    return true;
}
