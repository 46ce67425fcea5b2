/*
 * Builds a field dump: a line feed, then one tab-indented name-and-value line per field, in order,
 * with null values written as "(null)".
 */
#include "offerwall/SharedLibrary/Tool/LMLObjcClassToolkit.h"

#include "platform/foundation/Strings.h"

std::string LMLObjcClassToolkit::iVarDescriptionOfFields(const Fields& fields)
{
    std::string out = "\n";
    for (const auto& [name, value] : fields) {
        if (value.isNull())
            out += pf::format("\t%s\t: (null)\n", name); // a field that holds nothing
        else
            out += pf::format("\t%s\t: %@\n", name, value);
    }
    return out;
}
