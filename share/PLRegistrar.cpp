/*
 * Builds this app's registration record from its main bundle and merges it into the shared
 * registry pasteboard. registerApp reads the pasteboard's dictionary through
 * getRegisterDictionary. It builds the record with buildAppDictionary, which asks getIconString
 * for the icon file. It writes the whole dictionary back only when the stored record differs, and
 * other apps' entries are carried through that rewrite unchanged.
 */
#include "share/PLRegistrar.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "share/AppCommunicate.h"
#include "share/ParloApiUtil.h"

std::optional<pf::Dictionary> PLRegistrar::getRegisterDictionary(const pf::Pasteboard& pasteboard)
{
    auto bytes = pasteboard.dataForPasteboardType(AppCommunicate::kContentType);
    // Content over AppCommunicate::kMaximumData is refused before any decoding is tried.
    if (!bytes || bytes->size() > AppCommunicate::kMaximumData)
        return std::nullopt;
    pf::Value all = ParloApiUtil::propertyListFromData(bytes);
    if (!all.isDictionary())
        return std::nullopt;
    return all.dictionary();
}

std::optional<std::string> PLRegistrar::getIconString()
{
    auto bundle = pf::Bundle::mainBundle();
    const pf::Value& info = bundle->infoDictionary();
    // A bundle with no info dictionary gives no icon path; buildAppDictionary then falls back to
    // the plain Icon.png.
    if (!info.isDictionary() || info.dictionary().empty())
        return std::nullopt;
    bool twice = ParloApiUtil::is2xScreen();
    auto path = [&](const std::string& name) { return bundle->resourcePath() + "/" + name; };
    const pf::Value& files = info["CFBundleIconFiles"];
    if (files.isArray()) {
        const pf::Array& names = files.array();
        if (names.empty())
            return path(twice ? "Icon@2x.png" : "Icon.png");
        for (const pf::Value& name : names) {
            bool is2x = name.stringValue().find("@2x") != std::string::npos;
            if (is2x == twice)
                return path(name.stringValue());
        }
        return path(names.back().stringValue());
    }
    const pf::Value& file = info["CFBundleIconFile"];
    if (file.isString())
        return path(file.string());
    return path(twice ? "Icon@2x.png" : "Icon.png");
}

pf::Dictionary PLRegistrar::buildAppDictionary(const std::string& appID)
{
    pf::Dictionary record;
    auto bundle = pf::Bundle::mainBundle();
    std::optional<pf::Data> icon;
    if (auto iconPath = getIconString())
        icon = pf::readFile(*iconPath);
    // Covers both no path and an unreadable file at the chosen path.
    if (!icon)
        icon = pf::readFile(bundle->resourcePath() + "/Icon.png");
    if (icon)
        record.set("appIcon", *icon);
    const pf::Value& identifier = bundle->objectForInfoDictionaryKey("CFBundleIdentifier");
    if (identifier.isString())
        record.set("appIdentifier", identifier.string());
    const pf::Value& display = bundle->objectForInfoDictionaryKey("CFBundleDisplayName");
    const pf::Value& name = bundle->objectForInfoDictionaryKey("CFBundleName");
    // An empty display name counts as none, so the bundle name is used instead.
    if (display.isString() && !display.string().empty())
        record.set("appName", display.string());
    else if (name.isString())
        record.set("appName", name.string());
    record.set("appID", appID);
    return record;
}

bool PLRegistrar::registerApp(const std::optional<std::string>& appID)
{
    if (!appID || appID->empty())
        return false;
    const std::string name = getRegisterPasteboardName();
    auto existing = pf::Pasteboard::pasteboardWithName_create(name, false);
    // A missing pasteboard or unreadable content starts from an empty registry, so the write below
    // then holds only this app's record.
    pf::Dictionary all = existing ? getRegisterDictionary(*existing).value_or(pf::Dictionary {}) : pf::Dictionary {};
    pf::Value record(buildAppDictionary(*appID));
    // The game registers at every launch: a registry that already holds this record stays as it
    // is (no write, no wait for the disk).
    if (const pf::Value* registered = all.find(*appID); registered && *registered == record) {
        // existing cannot be null here, because a match needs a record read from it.
        if (!existing->isPersistent())
            existing->setPersistent(true);
        return true;
    }
    all.set(*appID, std::move(record));
    auto bytes = ParloApiUtil::dataFromPropertyList(pf::Value(std::move(all)));
    // The records and the persistent flag go in one durable write, which makes a registry that is
    // not there yet.
    auto registry = existing ? existing : std::make_shared<pf::Pasteboard>(name);
    // Unwritable bytes report failure without touching the pasteboard.
    return bytes && registry->setItems_persistent({ { { AppCommunicate::kContentType, *bytes } } }, true);
}
