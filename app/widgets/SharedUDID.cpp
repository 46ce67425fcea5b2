/*
 * Forwards each SharedUDID class operation to one process-wide pf::SharedDeviceIdentifier, built
 * on first use with _generateFreshSharedUDID as its source of fresh values. The pasteboard,
 * fresh-value and format helpers call the scheme's static operations, so they work without ever
 * building the instance.
 */
#include "app/widgets/SharedUDID.h"

#include "platform/pasteboard/SharedDeviceIdentifier.h"

using Scheme = pf::SharedDeviceIdentifier;

namespace {

// The function-local static is initialised once even when several threads make the first call
// together, so all of them share one scheme and its cached value.
Scheme& scheme()
{
    // Never freed: other threads may still ask while the process exits.
    static Scheme* const instance = new Scheme([] { return SharedUDID::_generateFreshSharedUDID(); });
    return *instance;
}

} // namespace

std::string SharedUDID::value() { return scheme().value(); }

std::string SharedUDID::valueWithError(pf::Error* error) { return scheme().valueWithError(error); }

void SharedUDID::setOptOut(bool optOut) { scheme().setOptOut(optOut); }

void SharedUDID::_setDict_forPasteboard(const pf::Dictionary& dict, pf::Pasteboard& pasteboard)
{
    Scheme::setRecord_forPasteboard(dict, pasteboard);
}

pf::Dictionary SharedUDID::_getDictFromPasteboard(const pf::Pasteboard& pasteboard) { return Scheme::recordFromPasteboard(pasteboard); }

std::string SharedUDID::_generateFreshSharedUDID() { return Scheme::freshValueFromText(Scheme::processUniqueString()); }

bool SharedUDID::isWellFormedIdentifier(const pf::Value& value) { return Scheme::isWellFormedIdentifier(value); }

void SharedUDID::useUserDefaults(std::shared_ptr<pf::UserDefaults> defaults) { scheme().useUserDefaults(std::move(defaults)); }
