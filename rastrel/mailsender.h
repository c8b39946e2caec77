// Mailing images: CMailSender composes a message with attached files
// through the messaging layer (platform/mapi) and submits it; the two mail
// dialogs put a small form (recipient, subject, body; "Address Book...",
// "Send", "Cancel") in front of it for an image, which travels as the
// attachment "Vaskel Image.jpg".
//
// Results: 0; 15 the messaging layer failed or the sender is not ready;
// 9 out of memory; 24 cancelled; 2 no file name; file errors pass through.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/mapi/mapi.h"
#include "platform/talmo/image.h"
#include "platform/talmo/mempool.h"
#include "rastrel/imageq.h"
#include "rastrel/rastrelexport.h"

// Releases what it holds when it goes.
class RASTREL_EXPORT CComDeleter {
  public:
    CComDeleter(void* held, void (*release)(void*)) : held_(held), release_(release) {}
    ~CComDeleter() {
        if (held_ != nullptr && release_ != nullptr) release_(held_);
    }
    CComDeleter(const CComDeleter&) = delete;
    CComDeleter& operator=(const CComDeleter&) = delete;

  private:
    void* held_;
    void (*release_)(void*);
};

class RASTREL_EXPORT CMailSender : public CBaseObject {
  public:
    // Logs on; without a submission interface the sender is invalid and
    // the user is told that mail is unavailable.
    explicit CMailSender(void* owner);
    virtual ~CMailSender();
    CMailSender(const CMailSender&) = delete;
    CMailSender& operator=(const CMailSender&) = delete;

    virtual long AddFile(const char* path);
    virtual long ForceDeliver();
    virtual bool IsValid() const { return valid_; }
    // A new message in the outbox: 0, 15.
    virtual long Prepare();
    virtual long SetSubject(const char* text);
    virtual long SetBody(const char* text);
    // Recipients from |list| split at ";" (blanks after a separator are
    // skipped); the first resolved one replaces all when |replace| is set.
    virtual long AddReceips(const char* list, bool replace);
    virtual long AddressBook();
    // The recipients' addresses joined with ";" (cut to fit |size|).
    virtual long GetReceips(char* buffer, long size);
    virtual long AttachFile(const char* path);
    virtual long Submit();
    virtual long ClearSpoolQue();
    bool Submitted() const { return submitted_; }
    mapi::CMapiMessage* Message() const { return message_; }

  private:
    bool valid_ = false;
    bool subjectSet_ = false, bodySet_ = false, submitted_ = false;
    void* owner_ = nullptr;
    std::unique_ptr<mapi::CMapiSession> session_;
    mapi::CMapiMessage* message_ = nullptr;
};

// The form the headless mail dialog shows and the button pressed.
struct sMailForm {
    static constexpr int kSend = 1, kCancel = 2, kAddressBook = 1000;
    std::string recipient;
    std::string subject;
    std::string body;
};
// Drives the dialog: fills |form| and answers the button pressed; it is
// called again after "Address Book..." with the recipient refilled. Null:
// the dialog cannot be shown.
using MailDialogDriver = std::function<int(sMailForm& form)>;
// A driver answering -1 could not show the form.
RASTREL_EXPORT void SetMailDialogDriver(MailDialogDriver driver);
RASTREL_EXPORT bool HasMailDialogDriver();

// The mail dialog for a tiled image and for a flat one; both behave alike.
// ShowDialog answers 0 when the mail went or the user cancelled, and 26
// (after telling the user) when it could not be sent.
class RASTREL_EXPORT CMailFileDialog : public CBaseObject {
  public:
    CMailFileDialog(CTiImage* image, void* owner);
    virtual ~CMailFileDialog() = default;
    virtual bool IsValid() const { return image_ != nullptr; }
    virtual long ShowDialog();

  private:
    CTiImage* image_;
    void* owner_;
};

class RASTREL_EXPORT CMailImageFileDialog : public CBaseObject {
  public:
    CMailImageFileDialog(CImage* image, void* owner);
    virtual ~CMailImageFileDialog() = default;
    virtual bool IsValid() const { return image_ != nullptr; }
    virtual long ShowDialog();

  private:
    CImage* image_;
    void* owner_;
};
