/*
 * Forwards every TallySharedUDID operation to one process-wide pf::SharedDeviceIdentifier, created
 * on first use with _generateFreshSharedUDID as its generator of fresh values. The record helpers
 * and the fresh-value maker go to the scheme's static operations.
 */
#include "analytics/TallySharedUDID.h"

#include "platform/pasteboard/SharedDeviceIdentifier.h"

using Scheme = pf::SharedDeviceIdentifier;

namespace {

Scheme& scheme()
{
    // Never freed: uploads on other threads may still ask while the process exits.
    static Scheme* const instance = new Scheme([] { return TallySharedUDID::_generateFreshSharedUDID(); });
    return *instance;
}

} // namespace

std::string TallySharedUDID::value() { return scheme().value(); }

std::string TallySharedUDID::valueWithError(pf::Error* error) { return scheme().valueWithError(error); }

void TallySharedUDID::setOptOut(bool optOut) { scheme().setOptOut(optOut); }

void TallySharedUDID::_setDict_forPasteboard(const pf::Dictionary& dict, pf::Pasteboard& pasteboard)
{
    Scheme::setRecord_forPasteboard(dict, pasteboard);
}

pf::Dictionary TallySharedUDID::_getDictFromPasteboard(const pf::Pasteboard& pasteboard) { return Scheme::recordFromPasteboard(pasteboard); }

std::string TallySharedUDID::_generateFreshSharedUDID() { return Scheme::freshValueFromNewUUID(); }

void TallySharedUDID::useUserDefaults(std::shared_ptr<pf::UserDefaults> defaults) { scheme().useUserDefaults(std::move(defaults)); }
