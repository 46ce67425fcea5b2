/*
 * Holds optional host overrides under one mutex, and falls back to LMAdSettings for each host that
 * was never set.
 */
#include "offerwall/ads/LMWallURLInfo.h"

#include "offerwall/ads/LMAdSettings.h"

LMWallURLInfo& LMWallURLInfo::sharedInstance()
{
    static LMWallURLInfo instance;
    return instance;
}

std::string LMWallURLInfo::statURLHost() const
{
    std::lock_guard lock(mutex_);
    // The fallback is read on each call, not cached.
    return statHost_ ? *statHost_ : LMAdSettings::statHost();
}

std::string LMWallURLInfo::wallURLHost() const
{
    std::lock_guard lock(mutex_);
    return wallHost_ ? *wallHost_ : LMAdSettings::wallHost();
}

void LMWallURLInfo::setStatURLHost(const std::string& host)
{
    std::lock_guard lock(mutex_);
    // An empty host is ignored, so an override, once set, cannot be cleared here.
    if (!host.empty())
        statHost_ = host;
}

void LMWallURLInfo::setWallURLHost(const std::string& host)
{
    std::lock_guard lock(mutex_);
    if (!host.empty())
        wallHost_ = host;
}
