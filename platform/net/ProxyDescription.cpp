/*
 * Turns a proxy description into a dictionary under the system's proxy keys, leaving out empty
 * fields.
 */
#include "platform/net/ProxyDescription.h"

namespace pf {

Value ProxyDescription::dictionary() const
{
    Dictionary d;
    d.set("kCFProxyTypeKey", Value(type));
    // Port goes with the host: a direct or script entry has neither.
    if (!host.empty()) {
        d.set("kCFProxyHostNameKey", Value(host));
        d.set("kCFProxyPortNumberKey", Value(port));
    }
    if (!autoConfigurationURL.empty())
        d.set("kCFProxyAutoConfigurationURLKey", Value(autoConfigurationURL));
    return Value(std::move(d));
}

} // namespace pf
