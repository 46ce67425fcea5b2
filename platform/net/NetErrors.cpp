#include "platform/net/NetErrors.h"

#include <cstring>

namespace pf {

Error makePOSIXError(int errnoValue)
{
    return Error::make(kPOSIXErrorDomain, errnoValue, std::strerror(errnoValue));
}

} // namespace pf
