#pragma once

#include "offerwall/ads/LumoWallAppModel.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <vector>

class LumoWall;

// What an offer wall tells the application, on the main thread, with the wall first. Every
// operation is optional; errors are the kit's request errors (LMRequestError). Nothing is told
// once the wall is gone (its notifications are still posted).
class LumoWallDelegate {
public:
    virtual ~LumoWallDelegate() = default;
    // The featured-app page and the offers page: their init requests.
    virtual void didReceiveFeaturedApp(LumoWall& /*wall*/) { }
    virtual void didFailToReceiveFeaturedApp_error(LumoWall& /*wall*/, const pf::Error& /*error*/) { }
    virtual void didReceiveOffers(LumoWall& /*wall*/) { }
    virtual void didFailToReceiveOffers_error(LumoWall& /*wall*/, const pf::Error& /*error*/) { }
    // Earned-points queries: the records as handed to the host (OneAccountRecord::toOpenDictionary).
    virtual void didReceiveEarnedPoints_info(LumoWall& /*wall*/, const pf::Value& /*earnedPoints*/) { }
    virtual void didFailToReceiveEarnedPoints_error(LumoWall& /*wall*/, const pf::Error& /*error*/) { }
    // The wall page's dialog came up and went.
    virtual void didShowWallView(LumoWall& /*wall*/) { }
    virtual void didDismissWallView(LumoWall& /*wall*/) { }
    // The same apps as records.
    virtual void didReceiveFeaturedAppData_appModel(LumoWall& /*wall*/, const std::shared_ptr<LumoWallAppModel>& /*app*/) { }
    virtual void didFailToReceiveFeaturedAppData_error(LumoWall& /*wall*/, const pf::Error& /*error*/) { }
    virtual void didReceiveOffersAppData_offersApp(LumoWall& /*wall*/, const std::vector<std::shared_ptr<LumoWallAppModel>>& /*apps*/) { }
    virtual void didReceiveMoreOffersAppData_offersApp(LumoWall& /*wall*/,
                                                       const std::vector<std::shared_ptr<LumoWallAppModel>>& /*apps*/)
    {
    }
    virtual void didFailToReceiveOffersAppData_error(LumoWall& /*wall*/, const pf::Error& /*error*/) { }
    virtual void didFailToReceiveMoreOffersAppData_error(LumoWall& /*wall*/, const pf::Error& /*error*/) { }
};
