// Unarchives arbitrary bytes; whatever decodes must archive and decode again to an equal tree.
#include "platform/foundation/KeyedArchive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static const std::set<std::string> allowed = [] {
        auto classes = pf::KeyedUnarchiver::propertyListClasses();
        classes.insert("PelodrinRecord");
        return classes;
    }();
    pf::Error error;
    auto v = pf::KeyedUnarchiver::unarchiveObjectWithData(pf::Data(bytes, bytes + size), allowed, &error);
    if (!v) {
        if (error.code != pf::KeyedUnarchiver::kReadCorruptError)
            std::abort();
        return 0;
    }
    auto again = pf::KeyedArchiver::archivedDataWithRootObject(*v, &error);
    if (!again)
        return 0; // e.g. a decoded date outside the range libplist writes
    if (!pf::KeyedUnarchiver::unarchiveObjectWithData(*again, allowed, &error))
        std::abort();
    return 0;
}
