/*
 * Maps wall keys to wall engines behind a mutex, in one process-wide instance. Each wall's key
 * comes from its serial, which is drawn from an atomic counter, so lookups for walls made at
 * different times never meet. Removal moves the engine out under the lock and lets it go after the
 * lock is released.
 */
#include "offerwall/ads/LMADGlobalWallManager.h"

#include "offerwall/ads/LMADWallManager.h"
#include "offerwall/ads/LumoWall.h"

#include <atomic>

LMADGlobalWallManager& LMADGlobalWallManager::sharedGlobalWallManager()
{
    static LMADGlobalWallManager shared;
    return shared;
}

int LMADGlobalWallManager::nextWallSerial()
{
    // The counter is atomic so walls made on different threads still get distinct numbers.
    // Pre-increment makes the first number 1.
    static std::atomic<int> counter { 0 };
    return ++counter;
}

std::string LMADGlobalWallManager::keyForWall(const LumoWall& wall) { return "LM_LumoWall_" + std::to_string(wall.serial()); }

void LMADGlobalWallManager::addWallManager_forWall(const std::shared_ptr<LMADWallManager>& manager, const LumoWall& wall)
{
    std::lock_guard lock(mutex_);
    // A second add for the same wall replaces the engine stored before.
    managers_[keyForWall(wall)] = manager;
}

std::shared_ptr<LMADWallManager> LMADGlobalWallManager::wallManagerForWall(const LumoWall& wall) const
{
    return wallManagerForKey(keyForWall(wall));
}

std::shared_ptr<LMADWallManager> LMADGlobalWallManager::wallManagerForKey(const std::string& key) const
{
    std::lock_guard lock(mutex_);
    auto it = managers_.find(key);
    return it == managers_.end() ? nullptr : it->second;
}

void LMADGlobalWallManager::removeWallMangerForWall(const LumoWall& wall)
{
    std::shared_ptr<LMADWallManager> released;
    {
        std::lock_guard lock(mutex_);
        auto it = managers_.find(keyForWall(wall));
        // A wall with no entry is left as it is.
        if (it == managers_.end())
            return;
        released = std::move(it->second);
        managers_.erase(it);
    }
    // The engine goes (unless a request under way holds it) outside the lock.
}

size_t LMADGlobalWallManager::count() const
{
    std::lock_guard lock(mutex_);
    return managers_.size();
}
