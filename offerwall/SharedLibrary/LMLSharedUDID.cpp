/*
 * Forwards the kit's shared device identifier calls to one process-wide
 * pf::SharedDeviceIdentifier, created on first use with this class's fresh-value generator. The
 * pasteboard record helpers and the generator are static calls on the scheme and need no instance.
 */
#include "offerwall/SharedLibrary/LMLSharedUDID.h"

#include "platform/pasteboard/SharedDeviceIdentifier.h"

using Scheme = pf::SharedDeviceIdentifier;

namespace {

Scheme& scheme()
{
    // Never freed: other threads may still ask while the process exits.
    static Scheme* const instance = new Scheme([] { return LMLSharedUDID::_generateFreshSharedUDID(); });
    return *instance;
}

} // namespace

std::string LMLSharedUDID::value() { return scheme().value(); }

std::string LMLSharedUDID::valueWithError(pf::Error* error) { return scheme().valueWithError(error); }

void LMLSharedUDID::setOptOut(bool optOut) { scheme().setOptOut(optOut); }

void LMLSharedUDID::_setDict_forPasteboard(const pf::Dictionary& dict, pf::Pasteboard& pasteboard)
{
    Scheme::setRecord_forPasteboard(dict, pasteboard);
}

pf::Dictionary LMLSharedUDID::_getDictFromPasteboard(const pf::Pasteboard& pasteboard) { return Scheme::recordFromPasteboard(pasteboard); }

std::string LMLSharedUDID::_generateFreshSharedUDID() { return Scheme::freshValueFromNewUUID(); }

void LMLSharedUDID::useUserDefaults(std::shared_ptr<pf::UserDefaults> defaults) { scheme().useUserDefaults(std::move(defaults)); }
