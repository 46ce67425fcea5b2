#pragma once

#include "platform/foundation/Value.h"

#include <string>

namespace pf {

// What a NotificationCenter delivers: a name, the posting object's identity (may be null) and a
// payload (a dictionary, or null).
struct Notification {
    std::string name;
    const void* object = nullptr;
    Value userInfo;
};

} // namespace pf
