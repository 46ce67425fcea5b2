#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

class LMADWallManager;
class LumoWall;

// The process-wide registry of wall engines, by wall key: "LM_LumoWall_<n>" with the wall's
// number given at its creation from a process-wide counter, so a key is never used twice (a
// released wall's install block cannot reach a newer wall). The registry retains its engines.
class LMADGlobalWallManager {
public:
    static LMADGlobalWallManager& sharedGlobalWallManager();

    // The next wall's number (1, 2, ...).
    static int nextWallSerial();
    static std::string keyForWall(const LumoWall& wall);
    void addWallManager_forWall(const std::shared_ptr<LMADWallManager>& manager, const LumoWall& wall);
    std::shared_ptr<LMADWallManager> wallManagerForWall(const LumoWall& wall) const;
    std::shared_ptr<LMADWallManager> wallManagerForKey(const std::string& key) const;
    void removeWallMangerForWall(const LumoWall& wall);
    size_t count() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<LMADWallManager>> managers_;
};
