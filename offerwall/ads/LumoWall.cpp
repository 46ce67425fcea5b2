/*
 * Binds each wall to an engine kept in a process-wide registry keyed by the wall. init() creates
 * the wall with a fresh serial, creates an engine, links the two and registers the pair. Every
 * operation looks the engine up again through engine() and forwards to it; once the wall is
 * unregistered the lookup finds nothing, so requests do nothing and show calls return false. The
 * destructor quiets the engine before unregistering it.
 */
#include "offerwall/ads/LumoWall.h"

#include "offerwall/ads/LMADGlobalWallManager.h"
#include "offerwall/ads/LMADWallManager.h"

std::shared_ptr<LumoWall> LumoWall::init()
{
    // The constructor is private, so make_shared cannot reach it and the wall is built with new;
    // the serial has to be taken here, before registration, because the registry key is made from
    // it.
    std::shared_ptr<LumoWall> wall(new LumoWall(LMADGlobalWallManager::nextWallSerial()));
    auto engine = LMADWallManager::wallManager();
    engine->setWall(wall);
    // Registration comes last, after the engine knows its wall, so engine() cannot find an engine
    // that is not linked yet.
    LMADGlobalWallManager::sharedGlobalWallManager().addWallManager_forWall(engine, *wall);
    return wall;
}

LumoWall::~LumoWall()
{
    auto& registry = LMADGlobalWallManager::sharedGlobalWallManager();
    if (auto engine = registry.wallManagerForWall(*this)) {
        // The timer, delegate and wall link are cleared before unregistering, so a request still
        // under way has nobody left to tell.
        engine->stopQueryUserAccountTimer();
        engine->setDelegate({});
        engine->setWall({});
    }
    registry.removeWallMangerForWall(*this);
}

// A fresh lookup on each call; it gives null for a wall that is no longer registered, and every
// caller checks for that.
std::shared_ptr<LMADWallManager> LumoWall::engine() const { return LMADGlobalWallManager::sharedGlobalWallManager().wallManagerForWall(*this); }

std::shared_ptr<LumoWallDelegate> LumoWall::delegate() const
{
    auto e = engine();
    return e ? e->delegate() : nullptr;
}

void LumoWall::setDelegate(std::weak_ptr<LumoWallDelegate> delegate)
{
    if (auto e = engine())
        e->setDelegate(std::move(delegate));
}

void LumoWall::requestFeaturedApp(bool rewarded)
{
    if (auto e = engine())
        e->requestFeaturedApp(rewarded);
}

bool LumoWall::showFeaturedApp(int animation)
{
    auto e = engine();
    // False both when no engine is registered and when the engine does not show the page.
    return e && e->showFeaturedApp(animation);
}

void LumoWall::requestOffers(bool rewarded)
{
    if (auto e = engine())
        e->requestOffers(rewarded);
}

bool LumoWall::showOffers(int animation)
{
    auto e = engine();
    return e && e->showOffers(animation);
}

void LumoWall::requestFeaturedAppData(bool rewarded)
{
    if (auto e = engine())
        e->requestFeaturedAppData(rewarded);
}

void LumoWall::userInstallFeaturedApp(const LumoWallAppModel& app)
{
    if (auto e = engine())
        e->userInstallFeaturedAppWithData(app);
}

void LumoWall::requestOffersAppData_pageCount(bool rewarded, int pageCount)
{
    if (auto e = engine())
        e->requestOffersAppData_pageCount(rewarded, pageCount);
}

void LumoWall::requestMoreOffersAppData()
{
    if (auto e = engine())
        e->requestMoreOffersAppData();
}

void LumoWall::userInstallOffersApp(const LumoWallAppModel& app)
{
    if (auto e = engine())
        e->userInstallOffersAppWithData(app);
}

void LumoWall::requestEarnedPoints()
{
    if (auto e = engine())
        e->requestEarnedPoints();
}

void LumoWall::requestEarnedPoints(PointsBlock block)
{
    if (auto e = engine())
        e->requestEarnedPoints(std::move(block));
}

void LumoWall::requestEarnedPointsWithTimeInterval_repeatCount(double seconds, int repeatCount)
{
    if (auto e = engine())
        e->requestEarnedPointsWithTimeInterval_repeatCount(seconds, repeatCount);
}

void LumoWall::requestEarnedPointsWithTimeInterval_repeatCount_usingBlock(double seconds, int repeatCount, PointsBlock block)
{
    if (auto e = engine())
        e->requestEarnedPointsWithTimeInterval_repeatCount_usingBlock(seconds, repeatCount, std::move(block));
}
