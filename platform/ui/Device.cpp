/*
 * Holds the single process-wide Device; turning it posts the orientation notification only on a
 * real change while notifications are on.
 */
#include "platform/ui/Device.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace pf {

Device& Device::currentDevice()
{
    // Created once and never freed.
    static auto* device = new Device;
    return *device;
}

void Device::setOrientation(DeviceOrientation orientation)
{
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    if (isGeneratingDeviceOrientationNotifications())
        NotificationCenter::defaultCenter().postNotificationName_object(kDeviceOrientationDidChangeNotification, nullptr);
}

} // namespace pf
