/*
 * Keeps this owner's count of full-screen ads that are up, and passes each presentation and
 * dismissal on to the process-wide count with the owner's object.
 */
#include "bannerads/BRXFullScreenAdCount.h"

#include "bannerads/BRXObjectPrivate.h"

void BRXFullScreenAdCount::presented()
{
    ++up_;
    BRXObjectPrivate::fullScreenAdWillPresent(object_);
}

bool BRXFullScreenAdCount::dismissed()
{
    if (up_ == 0)
        return false;
    --up_;
    BRXObjectPrivate::fullScreenAdDidDismiss(object_);
    return true;
}

void BRXFullScreenAdCount::giveBack(int count)
{
    // Stops early once nothing of this owner's is left up.
    for (; count > 0 && dismissed(); --count) { }
}
