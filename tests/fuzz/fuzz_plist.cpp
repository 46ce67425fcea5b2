// Reads arbitrary bytes as a property list; whatever reads must write again and read back in the
// same shape.
#include "platform/foundation/PropertyList.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    pf::Error error;
    pf::PropertyListFormat format {};
    pf::Value v = pf::PropertyList::propertyListWithData(pf::Data(bytes, bytes + size), &error, &format);
    if (v.isNull()) {
        if (error.code != pf::PropertyList::kReadCorruptError)
            std::abort();
        return 0;
    }
    // Binary only: the XML form drops the fraction of dates.
    auto written = pf::PropertyList::dataWithPropertyList(v, pf::PropertyListFormat::Binary, &error);
    if (!written)
        return 0; // e.g. a date outside the range libplist writes
    pf::Value back = pf::PropertyList::propertyListWithData(*written, &error);
    if (back.isNull())
        std::abort();
    if (back.type() != v.type() || back.count() != v.count())
        std::abort();
    return 0;
}
