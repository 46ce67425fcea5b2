#pragma once

#include "platform/ui/Outbox.h"

#include <vector>

namespace pf {

// The desktop's outbox: mail goes to the desktop's mail program through xdg-email (from Debian's
// xdg-utils), run directly with one argument per field (no shell). Recipients come from ads'
// mailto links, so only plain addresses pass: one starting with "-", or holding "?", a space or a
// control character, is refused rather than handed over where it could read as an option or a
// link. sendMail returns once xdg-email has started; it is reaped when it ends (its failure is
// logged). The desktop sends no text messages.
class DesktopMailOutbox : public Outbox {
public:
    bool canSendMail() const override;
    bool sendMail(const MailMessage& mail) override;
    // The arguments given to xdg-email; empty when a recipient is refused.
    static std::vector<std::string> argumentsFor(const MailMessage& mail);
};

} // namespace pf
