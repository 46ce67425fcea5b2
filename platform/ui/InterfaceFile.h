#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/ui/InterfaceConnections.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace pf {

class Bundle;
class View;

// Thrown by ViewController::loadView when its interface file cannot be loaded: a broken resource
// is a fault of the program's package, not something to carry on from.
class InterfaceFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads a view tree from an interface file: an XML property list "<name>.ui.plist" among the
// resources, described in docs/interface-files.md. Outlets and actions are connected through the
// owner's InterfaceConnections, and only when the whole file has loaded: a file with any fault
// (unknown class, key, outlet or action, a missing image, a value of the wrong kind) gives an
// error naming the file, the view and the fault, and changes nothing.
class InterfaceFile {
public:
    static constexpr const char* kErrorDomain = "PFInterfaceFileErrorDomain";
    static constexpr const char* kFileType = "ui.plist";
    enum Code : long {
        kFileNotFound = 1,
        kMalformed = 2,      // not a property list, or not the shape described
        kUnknownClass = 3,
        kUnknownOutlet = 4,
        kUnknownAction = 5,
        kMissingImage = 6,
        kOutletClassMismatch = 7,
    };

    // The root view of "<name>.ui.plist" in the bundle; null with *error set on failure.
    static std::shared_ptr<View> loadNamed(const std::string& name, const std::shared_ptr<Bundle>& bundle,
                                           const InterfaceConnections& connections, Error* error);
    // The same from the file's bytes; images are looked up in imageFolder, fileName names the file
    // in messages.
    static std::shared_ptr<View> loadFromData(const Data& bytes, const std::string& fileName,
                                              const std::string& imageFolder, const InterfaceConnections& connections,
                                              Error* error);

    // Views of the program's own classes, made by name ("class" in the file).
    using ViewFactory = std::function<std::shared_ptr<View>()>;
    static void registerClass(const std::string& name, ViewFactory factory);
};

} // namespace pf
