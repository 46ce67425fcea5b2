/*
 * Archives an AppRegisterInfo to a keyed value tree and reads it back. One field list,
 * visitFields, drives both directions. Writer puts each field into the archive's dictionary and
 * Reader takes it out, so a key added to the list is written and read under the same name.
 * encodeWithCoder wraps the fields in a pf::ArchivedObject tagged with kClassName, and
 * initWithCoder accepts only an object carrying that tag.
 */
#include "share/PLInternalRecords.h"

#include "platform/foundation/KeyedArchive.h"

namespace {

// The string fields of the archive, in the order written, with their keys.
template <typename Record, typename Visit> void visitFields(Record& r, Visit&& visit)
{
    // Flags, optional strings and 32-bit numbers all pass through this single list, in this order,
    // so Writer and Reader always agree on every key and its kind.
    visit.flag("added", r.appAddedByUser);
    visit.text("appID", r.appID);
    visit.text("appIdentifier", r.appIdentifier);
    visit.text("appName", r.appName);
    visit.text("appName4ZhTw", r.appName4ZhTw);
    visit.text("appName4EnUs", r.appName4EnUs);
    visit.text("description", r.appDescription);
    visit.text("description4EnUs", r.appDescription4EnUs);
    visit.text("description4ZhTw", r.appDescription4ZhTw);
    visit.text("appurl", r.appInstallUrl);
    visit.flag("needUpdateInfo", r.needUpdateInfo);
    visit.flag("needUpdateIcon", r.needUpdateIcon);
    visit.flag("needUpdateWaterMark", r.needUpdateWatermark);
    visit.number("appInfoVer", r.appInfoVer);
    visit.text("appiconurl", r.appIconUrl);
    visit.text("appwatermarkurl", r.appWatermarkUrl);
    visit.number("lastUpdateInfoTime", r.lastUpdateInfoTime);
    visit.number("lastUpdateWatermarkTime", r.lastUpdateWatermarkTime);
    visit.number("lastUpdateIconTime", r.lastUpdateIconTime);
}

struct Writer {
    pf::Dictionary& fields;
    void flag(const char* key, bool v) { fields.set(key, v); }
    void text(const char* key, const std::optional<std::string>& v)
    {
        // An absent string writes no key at all. Reader then finds no string under that key and
        // gives back nullopt, so a round trip keeps the absence.
        if (v)
            fields.set(key, *v);
    }
    // Widened to a signed 64-bit integer, so every uint32 value is stored without a change of
    // sign.
    void number(const char* key, std::uint32_t v) { fields.set(key, std::int64_t(v)); }
};

struct Reader {
    const pf::Dictionary& fields;
    void flag(const char* key, bool& v) { v = fields.get(key).boolValue(); }
    void text(const char* key, std::optional<std::string>& v)
    {
        const pf::Value& found = fields.get(key);
        v = found.isString() ? std::optional(found.string()) : std::nullopt;
    }
    void number(const char* key, std::uint32_t& v)
    {
        const pf::Value& found = fields.get(key);
        v = found.isInteger() ? std::uint32_t(found.uint64Value()) : 0;
    }
};

} // namespace

pf::Value AppRegisterInfo::encodeWithCoder() const
{
    pf::ArchivedObject object { kClassName, {} };
    visitFields(*this, Writer { object.fields });
    return object.toValue();
}

std::shared_ptr<AppRegisterInfo> AppRegisterInfo::initWithCoder(const pf::Value& archived)
{
    auto object = pf::ArchivedObject::fromValue(archived);
    // A value that is not an archived object, or one tagged with another class name, yields
    // nullptr rather than a partly filled record.
    if (!object || object->className != kClassName)
        return nullptr;
    auto info = std::make_shared<AppRegisterInfo>();
    visitFields(*info, Reader { object->fields });
    return info;
}

std::string AppRegisterInfo::description() const
{
    return "{ name:" + appName.value_or("(null)") + " appid:" + appID.value_or("(null)") + "}";
}
