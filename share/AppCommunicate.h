#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "platform/pasteboard/Pasteboard.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class AppCommunicateData;

// The share kit's store on the device's named pasteboards, shared with the messaging app:
//   "parlo_data"  one item "content": a binary property list, app identifier -> message dictionary
//   "parlo_file"  one item "content": the raw bytes of the file of the latest message (one slot
//                 for every app, not keyed: the last sender wins)
// Every caller holds the device lock "parlo" (kLockName) from its first read to its last write,
// as the messaging app does; the operations here take no lock themselves.
//
// Other programs write these pasteboards, so what is read is checked: the data item at most
// kMaximumData bytes, the file at most kMaximumFile bytes, the property list through
// ParloApiUtil::propertyListFromData, this app's entry a dictionary of strings ("thumbData" data).
// A receive takes only this app's entry (the others stay, and without one nothing is written), and
// takes the file only together with its own entry. A send merges its entry beside the others'.
class AppCommunicate {
public:
    static constexpr const char* kLockName = "parlo";
    static constexpr const char* kContentType = "content";
    static constexpr std::size_t kMaximumData = 16u << 20;
    static constexpr std::size_t kMaximumFile = 10485760;

    static std::string getDataPasteboardName() { return "parlo_data"; }
    static std::string getFilePasteboardName() { return "parlo_file"; }
    static std::shared_ptr<pf::Pasteboard> getDataPasteboard();
    static std::shared_ptr<pf::Pasteboard> getFilePasteboard();

    // Every app's entry (read only); nullopt when there is no item or it is not a dictionary.
    static std::optional<pf::Dictionary> propertyListForAllApp(std::string* problem = nullptr);
    // Merges one app's message beside the entries of the others. False when either is missing, the
    // result cannot be encoded, is over the cap or cannot be written.
    static bool setPropertyList_forAppID(const pf::Dictionary& message, const std::string& appID);
    // Takes this app's entry off the pasteboard (the others stay). nullopt when there is none (then
    // nothing is written) or it is malformed (then it is removed, and *problem says why).
    static std::optional<pf::Dictionary> propertyListForAppID(const std::string& appID, std::string* problem = nullptr);
    // Stores a message: its dictionary, then its file (empty data when it has none).
    static bool setAppCommunicateData_forAppID(const AppCommunicateData& message, const std::string& appID);
    // Takes this app's message and, with it, the file. Null when there is none or it is refused
    // (*problem says why).
    static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppID(const std::string& appID, std::string* problem = nullptr);
    static bool setFileData_forAppID(const std::optional<pf::Data>& data, const std::string& appID);
    // Reads and empties the file slot; nullopt when it is empty-less (no item) or over the cap.
    static std::optional<pf::Data> fileDataForAppID(const std::string& appID, std::string* problem = nullptr);

    // Whether an entry has the wire format's kinds (strings, "thumbData" data); else the reason.
    static std::optional<std::string> problemWithMessage(const pf::Value& entry);
};
