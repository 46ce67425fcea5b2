#include "offerwall/SharedLibrary/Tool/LMLObjcClassToolkit.h"

#include "platform/foundation/Strings.h"

std::string LMLObjcClassToolkit::iVarDescriptionOfFields(const Fields& fields)
{
    std::string out = "\n";
    for (const auto& [name, value] : fields)
        out += pf::format("\t%s\t: %@\n", name, value);
    return out;
}
