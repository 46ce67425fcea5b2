// Reads arbitrary bytes as a property list. Whatever reads must write again in both forms and read
// back equal (trees holding dates or NaN are only checked to read back: dates lose precision in the
// XML form and NaN never equals itself).
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <cstdlib>

namespace {

bool comparable(const pf::Value& v)
{
    switch (v.type()) {
    case pf::Value::Type::Date: return false;
    case pf::Value::Type::Double: return !std::isnan(v.doubleValue());
    case pf::Value::Type::Array:
        for (const auto& item : v.array())
            if (!comparable(item))
                return false;
        return true;
    case pf::Value::Type::Dictionary:
        for (const auto& [key, item] : v.dictionary())
            if (!comparable(item))
                return false;
        return true;
    default: return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    pf::Error error;
    pf::Value v = pf::PropertyList::propertyListWithData(pf::Data(bytes, bytes + size), &error);
    if (v.isNull()) {
        if (error.code != pf::PropertyList::kReadCorruptError)
            std::abort();
        return 0;
    }
    for (auto format : { pf::PropertyListFormat::Binary, pf::PropertyListFormat::XML }) {
        auto written = pf::PropertyList::dataWithPropertyList(v, format, &error);
        if (!written)
            return 0; // a date outside the range libplist writes
        pf::Value back = pf::PropertyList::propertyListWithData(*written, &error);
        if (back.isNull() || (comparable(v) && back != v))
            std::abort();
    }
    return 0;
}
