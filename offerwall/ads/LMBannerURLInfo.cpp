/*
 * Keeps one process-wide host override for banner URLs behind a mutex. bannerURLHost falls back to
 * LMAdSettings::adHost() while no override is set, and again after a reset.
 */
#include "offerwall/ads/LMBannerURLInfo.h"

#include "offerwall/ads/LMAdSettings.h"

LMBannerURLInfo& LMBannerURLInfo::sharedInstance()
{
    static LMBannerURLInfo instance;
    return instance;
}

std::string LMBannerURLInfo::bannerURLHost() const
{
    std::lock_guard lock(mutex_);
    return host_ ? *host_ : LMAdSettings::adHost();
}

void LMBannerURLInfo::setBannerURLHost(const std::string& host)
{
    if (host.empty())
        return;
    std::lock_guard lock(mutex_);
    host_ = host;
}

void LMBannerURLInfo::resetBannerURLHost()
{
    std::lock_guard lock(mutex_);
    host_.reset();
}
