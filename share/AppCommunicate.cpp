/*
 * Keeps messages on two named pasteboards. The data pasteboard holds one binary property list that
 * maps app identifiers to message dictionaries; the file pasteboard holds one slot of raw bytes
 * that every app shares. A send merges its entry into the whole dictionary, rewrites it through
 * writeAll, and then stores the file. A receive reads the dictionary with size and kind checks,
 * removes its own entry and writes the rest back before judging that entry, and then reads and
 * empties the file slot.
 */
#include "share/AppCommunicate.h"

#include "share/AppCommunicateData.h"
#include "share/ParloApiUtil.h"


namespace {

std::shared_ptr<pf::Pasteboard> persistentPasteboard(const std::string& name)
{
    // Made persistent when this side makes it. The flag of an existing one is left alone: reading
    // it reads the whole file (the file slot holds up to 10 MiB), and every pasteboard is kept until
    // it is removed whatever its flag.
    if (auto existing = pf::Pasteboard::pasteboardWithName_create(name, false))
        return existing;
    // Only a pasteboard created on this side is marked persistent.
    auto pasteboard = pf::Pasteboard::pasteboardWithName_create(name, true);
    if (pasteboard)
        pasteboard->setPersistent(true);
    return pasteboard;
}

// problem may be null; the reason is then dropped.
void setProblem(std::string* problem, std::string reason)
{
    if (problem)
        *problem = std::move(reason);
}

bool writeAll(const pf::Dictionary& all)
{
    auto pasteboard = AppCommunicate::getDataPasteboard();
    auto bytes = ParloApiUtil::dataFromPropertyList(pf::Value(all));
    // Because && stops at the first false, nothing is written when the pasteboard is missing,
    // encoding fails or the encoding exceeds 16u << 20 = 16,777,216 bytes.
    return pasteboard && bytes && bytes->size() <= AppCommunicate::kMaximumData
        && pasteboard->setData_forPasteboardType(*bytes, AppCommunicate::kContentType);
}

} // namespace

std::shared_ptr<pf::Pasteboard> AppCommunicate::getDataPasteboard() { return persistentPasteboard(getDataPasteboardName()); }

std::shared_ptr<pf::Pasteboard> AppCommunicate::getFilePasteboard() { return persistentPasteboard(getFilePasteboardName()); }

std::optional<pf::Dictionary> AppCommunicate::propertyListForAllApp(std::string* problem)
{
    auto pasteboard = getDataPasteboard();
    if (!pasteboard) {
        setProblem(problem, "the data pasteboard cannot be opened");
        return std::nullopt;
    }
    auto bytes = pasteboard->dataForPasteboardType(kContentType);
    // The size is checked before decoding, so an oversized item is never parsed. A missing item
    // goes on to the decoder and is judged by its result.
    if (bytes && bytes->size() > kMaximumData) {
        setProblem(problem, "the data pasteboard holds more than " + std::to_string(kMaximumData) + " bytes");
        return std::nullopt;
    }
    std::string why;
    pf::Value all = ParloApiUtil::propertyListFromData(bytes, &why);
    if (!all.isDictionary()) {
        // A null value reports the decoder's reason; any other value that is not a dictionary is
        // named as such.
        setProblem(problem, all.isNull() ? "the data pasteboard: " + why : "the data pasteboard holds no dictionary");
        return std::nullopt;
    }
    return all.dictionary();
}

bool AppCommunicate::setPropertyList_forAppID(const pf::Dictionary& message, const std::string& appID)
{
    if (appID.empty())
        return false;
    // Entries of other apps are kept as they are, whatever they hold.
    pf::Dictionary all = propertyListForAllApp().value_or(pf::Dictionary {});
    // Replaces any earlier entry of this app.
    all.set(appID, message);
    return writeAll(all);
}

std::optional<std::string> AppCommunicate::problemWithMessage(const pf::Value& entry)
{
    if (!entry.isDictionary())
        return "the entry is not a dictionary";
    for (const auto& [key, value] : entry.dictionary()) {
        bool wanted = key == "thumbData" ? value.isData() : value.isString();
        if (!wanted)
            return "the field \"" + key + "\" is of the wrong kind";
    }
    return std::nullopt;
}

std::optional<pf::Dictionary> AppCommunicate::propertyListForAppID(const std::string& appID, std::string* problem)
{
    if (appID.empty())
        return std::nullopt;
    auto all = propertyListForAllApp(problem);
    if (!all)
        return std::nullopt;
    const pf::Value* entry = all->find(appID);
    // Without an entry nothing is written back.
    if (!entry) {
        setProblem(problem, "no entry for this app");
        return std::nullopt;
    }
    auto malformed = problemWithMessage(*entry);
    // The entry is copied before the erase, because entry points into *all.
    pf::Dictionary mine = entry->dictionary();
    all->erase(appID);
    // The entry is removed even when it is malformed, so a bad entry is consumed and never read
    // again. If the write fails, the entry stays on the pasteboard.
    if (!writeAll(*all)) {
        setProblem(problem, "the data pasteboard cannot be written");
        return std::nullopt;
    }
    if (malformed) {
        setProblem(problem, *malformed);
        return std::nullopt;
    }
    return mine;
}

bool AppCommunicate::setAppCommunicateData_forAppID(const AppCommunicateData& message, const std::string& appID)
{
    if (appID.empty() || !message.propertList())
        return false;
    // An oversized file (over 10,485,760 bytes) is refused before anything is written. Otherwise
    // the dictionary is written first, and a failed file write below leaves that entry in place.
    if (message.fileData && message.fileData->size() > kMaximumFile)
        return false;
    if (!setPropertyList_forAppID(*message.propertList(), appID))
        return false;
    return setFileData_forAppID(message.fileData, appID);
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppID(const std::string& appID, std::string* problem)
{
    if (appID.empty())
        return nullptr;
    // The file is read only after this app's entry was taken, so a message without an entry leaves
    // the slot untouched.
    auto entry = propertyListForAppID(appID, problem);
    if (!entry)
        return nullptr;
    auto message = AppCommunicateData::initWithPropertList(*entry);
    std::string fileProblem;
    message->fileData = fileDataForAppID(appID, &fileProblem);
    // The local string is empty unless the file was refused. The entry is already off the
    // pasteboard by then, so the whole message is lost.
    if (!fileProblem.empty()) {
        setProblem(problem, fileProblem);
        return nullptr;
    }
    return message;
}

bool AppCommunicate::setFileData_forAppID(const std::optional<pf::Data>& data, const std::string& appID)
{
    if (appID.empty())
        return false;
    auto pasteboard = getFilePasteboard();
    // A message without a file writes empty data, which clears any earlier message's file.
    // fileDataForAppID reads empty data as no file.
    return pasteboard && pasteboard->setData_forPasteboardType(data.value_or(pf::Data {}), kContentType);
}

std::optional<pf::Data> AppCommunicate::fileDataForAppID(const std::string& appID, std::string* problem)
{
    (void)appID; // the slot is shared by every app
    auto pasteboard = getFilePasteboard();
    if (!pasteboard)
        return std::nullopt;
    auto bytes = pasteboard->dataForPasteboardType(kContentType);
    // The slot is emptied before the size check, so an oversized file is discarded as well; the
    // result of this write is not checked.
    pasteboard->setData_forPasteboardType(pf::Data {}, kContentType);
    if (bytes && bytes->size() > kMaximumFile) {
        setProblem(problem, "the file is more than " + std::to_string(kMaximumFile) + " bytes");
        return std::nullopt;
    }
    // Empty data and a missing item both give nullopt without a problem.
    if (bytes && bytes->empty())
        return std::nullopt;
    return bytes;
}
