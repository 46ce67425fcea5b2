/*
 * Holds the statistics host override under a mutex. Until a non-empty host is set, reads fall back
 * to LMAdSettings::statHost(), and once set the host is never cleared.
 */
#include "offerwall/ads/LMStateURLInfo.h"

#include "offerwall/ads/LMAdSettings.h"

LMStateURLInfo& LMStateURLInfo::sharedInstance()
{
    static LMStateURLInfo instance;
    return instance;
}

std::string LMStateURLInfo::stateURLHost() const
{
    std::lock_guard lock(mutex_);
    return host_ ? *host_ : LMAdSettings::statHost();
}

void LMStateURLInfo::setStateURLHost(const std::string& host)
{
    std::lock_guard lock(mutex_);
    if (!host.empty())
        host_ = host;
}
