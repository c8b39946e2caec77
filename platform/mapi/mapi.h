// Our messaging layer: a logon session with an outbox, messages with a
// subject, a plain-text body, recipients and attached files, an address
// book that resolves plain e-mail addresses, and submission through the
// system's mail submission program (sendmail-compatible: started without a
// shell as "<program> -t -oi", the message on its standard input, recipients
// taken from the headers).
//
// A submitted message is composed as MIME: multipart/mixed, the body as
// UTF-8 text, each attachment base64-encoded. Header texts are cleaned of
// line breaks, and addresses must be plain addresses, so that nothing a user
// types can add headers or recipients of its own.
//
// Headless: the address book's dialogs are callbacks (none: nothing is
// resolved by dialog, the address dialog is cancelled).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mapi {

inline constexpr long kMapiRecipientTo = 1;
inline constexpr long kMapiAttachByValue = 1;
inline constexpr long kMsgFlagRead = 0x1, kMsgFlagUnsent = 0x8, kMsgFlagSubmit = 0x4,
                      kMsgFlagHasAttach = 0x10;

struct sRecipient {
    long type = kMapiRecipientTo;
    std::string displayName;
    std::string addressType = "SMTP";
    std::string address;
};

struct sAttachment {
    std::string fileName;  // no folder
    std::string bytes;
    long method = kMapiAttachByValue;
    long position = -1;
};

// Whether |text| is a plain e-mail address (local@domain, no blanks,
// brackets, commas or line breaks).
bool IsPlainAddress(const std::string& text);

class CMapiMessage {
  public:
    void SetSubject(const std::string& subject) { subject_ = subject; }
    void SetBody(const std::string& body) { body_ = body; }
    const std::string& Subject() const { return subject_; }
    const std::string& Body() const { return body_; }
    void SetFlags(long flags) { flags_ |= flags; }
    long Flags() const { return flags_; }
    // Replaces (|replace|) or extends the recipients.
    void ModifyRecipients(const std::vector<sRecipient>& list, bool replace);
    const std::vector<sRecipient>& Recipients() const { return recipients_; }
    void AddAttachment(sAttachment attachment) {
        attachments_.push_back(std::move(attachment));
    }
    const std::vector<sAttachment>& Attachments() const { return attachments_; }
    long SaveChanges() { return 0; }
    // The message as it is handed to the submission program.
    std::string Compose() const;
    // Hands the message over: 0, 1 without recipients or a bad address, 2
    // when no submission program is there, 3 when it failed.
    long Submit();
    bool Submitted() const { return submitted_; }

  private:
    std::string subject_, body_;
    long flags_ = 0;
    std::vector<sRecipient> recipients_;
    std::vector<sAttachment> attachments_;
    bool submitted_ = false;
};

class CMapiSession {
  public:
    // 0 and a session, or 2 when mail cannot be sent from this machine.
    static long Logon(std::unique_ptr<CMapiSession>& session);
    // A new message in the outbox (owned by the session until deleted).
    CMapiMessage* CreateOutboxMessage();
    void DeleteMessage(CMapiMessage* message);
    // Resolves |name| into |out|: a plain address resolves to itself, else
    // the resolve dialog may supply one. 0, or 1 when it does not resolve.
    long ResolveName(const std::string& name, sRecipient& out, bool allowDialog,
                     const std::string& title);
    // The address dialog over |recipients|: 0 with the chosen list, 24
    // when cancelled.
    long AddressDialog(std::vector<sRecipient>& recipients, const std::string& caption);
    // Nothing is queued here: submission delivers at once.
    long FlushQueues() { return 0; }

  private:
    std::vector<std::unique_ptr<CMapiMessage>> outbox_;
};

// The submission program (default "/usr/sbin/sendmail").
void SetSubmissionProgram(const std::string& path);
const std::string& SubmissionProgram();
// Whether mail can be submitted: the program is there and may be run.
bool Available();

using ResolveDialog = std::function<bool(const std::string& name,
                                         const std::string& title, std::string& address)>;
using AddressBookDialog =
    std::function<bool(std::vector<sRecipient>& recipients, const std::string& caption)>;
void SetResolveDialog(ResolveDialog dialog);
void SetAddressBookDialog(AddressBookDialog dialog);

}  // namespace mapi
