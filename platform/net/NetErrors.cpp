/*
 * Wraps an errno value as a POSIX-domain error carrying the system's text.
 */
#include "platform/net/NetErrors.h"

#include "platform/foundation/CLocale.h"

namespace pf {

Error makePOSIXError(int errnoValue)
{
    return Error::make(kPOSIXErrorDomain, errnoValue, systemErrorText(errnoValue));
}

} // namespace pf
