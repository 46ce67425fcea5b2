#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pf {

struct MailMessage {
    std::vector<std::string> to, cc, bcc;
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;
};

struct TextMessage {
    std::vector<std::string> recipients;
    std::string body;
};

// Where composed mail and text messages go: the device can send mail (or text) only while an
// outbox that takes it is installed. The headless host installs a RecordingOutbox; the desktop
// hands mail to the desktop's mail program and has no way to send text.
class Outbox {
public:
    virtual ~Outbox() = default;
    virtual bool canSendMail() const { return false; }
    virtual bool canSendText() const { return false; }
    // False when the message could not be handed over.
    virtual bool sendMail(const MailMessage&) { return false; }
    virtual bool sendText(const TextMessage&) { return false; }

    static std::shared_ptr<Outbox> shared();
    static void setShared(std::shared_ptr<Outbox> outbox);
};

// Keeps what it is sent, for tests.
class RecordingOutbox : public Outbox {
public:
    bool canSendMail() const override { return true; }
    bool canSendText() const override { return true; }
    bool sendMail(const MailMessage& mail) override
    {
        mails.push_back(mail);
        return true;
    }
    bool sendText(const TextMessage& text) override
    {
        texts.push_back(text);
        return true;
    }

    std::vector<MailMessage> mails;
    std::vector<TextMessage> texts;
};

} // namespace pf
