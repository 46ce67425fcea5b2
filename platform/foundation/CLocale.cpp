/*
 * Makes the C locale once, on first call, and gives errno texts in it.
 */
#include "platform/foundation/CLocale.h"

#include <string.h>

namespace pf {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

std::string systemErrorText(int code) { return strerror_l(code, cLocale()); }

} // namespace pf
