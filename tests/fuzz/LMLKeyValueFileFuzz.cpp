// Arbitrary bytes as the key-value store's file: the store starts (empty when the file is kept
// aside), takes a value and saves.
#include "FuzzHome.h"
#include "offerwall/SharedLibrary/LMLKeyValue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const bool once = [] {
        useFuzzAppHome("keyvalue");
        pf::setLogCapture([](const std::string&) { });
        return true;
    }();
    (void)once;
    LMLKeyValue::resetSharedInstance();
    pf::FileManager::writeContents(LMLKeyValue::filePath(), pf::Data(data, data + size), false);
    LMLKeyValue::objectForKey("any");
    LMLKeyValue::stringForKey("any");
    LMLKeyValue::dictionaryForKey("any");
    LMLKeyValue::integerForKey("any");
    LMLKeyValue::setIntegerForKey_forKey(1, "fuzz");
    if (!LMLKeyValue::synchronize())
        std::abort();
    LMLKeyValue::resetSharedInstance();
    if (LMLKeyValue::integerForKey("fuzz") != 1)
        std::abort();
    LMLKeyValue::resetSharedInstance();
    return 0;
}
