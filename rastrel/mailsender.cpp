// The mail sender and the mail dialogs.
#include "rastrel/mailsender.h"

#include <vector>

#include "platform/talmo/filesp.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/exfile.h"
#include "rastrel/settings.h"
#include "rastrel/texts.h"
#include "rastrel/utilities.h"

namespace {

// Looks the text up in the library's text group 191 and falls back to the built-in default when
// the answer is empty. The index also selects the default directly, without a range check, so it
// must lie in 0 to 7.
std::string MailText(long index) {
    static const char* const kDefaults[8] = {
        "Mail",         "The mail could not be sent.",
        "Mail",         "The mail form could not be shown.",
        "Address Book", "Check Names",
        "Mail",         "Mail is unavailable: no mail submission program was found.",
    };
    char text[256];
    ReadLibraryText(text, 191, index, sizeof text, kDefaults[index]);
    return text[0] != '\0' ? text : kDefaults[index];
}

// The driver is a local static handed out by reference: it is built at the first call, whichever
// function makes it, and SetMailDialogDriver assigns through the same reference that MailRun
// reads.
MailDialogDriver& MailDriver() {
    static MailDialogDriver driver;
    return driver;
}

constexpr const char* kMailAttachmentName = "Vaskel Image.jpg";

// Saves |image| as the JPEG attachment file; answers its path, empty on
// failure.
std::string MailSaveAttachment(CImageQ& image) {
    const std::string path = rsutil::JoinPath(ApplicationFolder(), kMailAttachmentName);
    sSaveImageParams params;
    CRastrel_SaveImage::Construct_SaveImageParams(&params, true);
    FSSpec file;
    if (rsutil::StrCopy(file.path, path.c_str(), FSSpec::kPathBytes)) return {};
    params.image = &image;
    params.file = &file;
    params.showDialog = 0;
    params.bitDepth = 24;
    return CRastrel_SaveImage::SaveImageNoDialog(&params) == 0 ? path : std::string();
}

// The dialog over |image| (an adapter that does not own it); the dialog's
// end: 0 sent, 24 cancelled, -1 no dialog, else the failure.
long MailRun(CImageQ& image, void* owner) {
    // The sender lives only as long as this call, so each early return below leaves the draft
    // message to its destructor, which deletes it.
    CMailSender sender(owner);
    // The constructor has already told the user that logon failed. Answering 24, the same as a
    // cancel, keeps MailShow from showing a second message.
    if (!sender.IsValid()) return 24;
    if (sender.Prepare() != 0) return 9;
    const MailDialogDriver& driver = MailDriver();
    if (!driver) return -1;
    // Declared outside the loop, so what the user typed is still there when the driver is called
    // again after the address book.
    sMailForm form;
    for (;;) {
        const int button = driver(form);
        if (button == -1) return -1;
        if (button == sMailForm::kCancel) return 24;
        if (button == sMailForm::kAddressBook) {
            // Typed names go into the message first, because AddressBook starts from the message's
            // recipients and not from the form. The result is ignored: a name that does not
            // resolve must not keep the book from opening.
            if (!form.recipient.empty()) sender.AddReceips(form.recipient.c_str(), true);
            const long status = sender.AddressBook();
            // A cancelled book (24) goes on like a finished one, and the form returns with the
            // recipients the message holds by then.
            if (status != 0 && status != 24) return status;
            char list[1024];
            sender.GetReceips(list, sizeof list);
            form.recipient = list;
            continue;
        }
        if (button != sMailForm::kSend) continue;
        sender.SetSubject(form.subject.c_str());
        sender.SetBody(form.body.c_str());
        // An empty field is not passed on, since AddReceips answers 15 for a list without names.
        // Submit then goes by the recipients already in the message.
        if (!form.recipient.empty()) {
            if (const long st = sender.AddReceips(form.recipient.c_str(), true);
                st != 0) {
                return st;
            }
        }
        const std::string attachment = MailSaveAttachment(image);
        if (attachment.empty()) return 15;
        long status = sender.AttachFile(attachment.c_str());
        // The file can go before Submit because AddFile has read its bytes into the message.
        // Deleting it here also covers a failed attach.
        CFile::Delete(CFileSp(attachment.c_str()));
        if (status == 0) status = sender.Submit();
        return status;
    }
}

// Turns MailRun's end into the dialogs' result: sent and cancelled are silent and give 0, a form
// that could not be shown is reported but also gives 0, and any other end is reported and gives
// 26.
long MailShow(CImageQ& image, void* owner) {
    const long end = MailRun(image, owner);
    if (end == 0 || end == 24) return 0;
    if (end == -1) {
        CPlatform::NotifyError(MailText(3).c_str());
        return 0;
    }
    CPlatform::NotifyError(MailText(1).c_str());
    return 26;
}

}  // namespace

void SetMailDialogDriver(MailDialogDriver driver) {
    MailDriver() = std::move(driver);
}

bool HasMailDialogDriver() {
    return static_cast<bool>(MailDriver());
}

CMailSender::CMailSender(void* owner) : owner_(owner) {
    if (mapi::CMapiSession::Logon(session_) != 0) {
        CPlatform::NotifyError(MailText(7).c_str());
        return;
    }
    valid_ = true;
}

CMailSender::~CMailSender() {
    // A message still in the outbox is dropped; a submitted one went.
    if (session_ != nullptr && message_ != nullptr) session_->DeleteMessage(message_);
}

// Must succeed before the message can be filled: the setters, the recipient calls, AttachFile and
// Submit answer 15 while there is no message. Calling it again deletes the earlier draft and
// starts a new one.
long CMailSender::Prepare() {
    if (!valid_ || session_ == nullptr) return 15;
    if (message_ != nullptr) session_->DeleteMessage(message_);
    message_ = session_->CreateOutboxMessage();
    if (message_ == nullptr) return kTalmoMemory;
    message_->SetFlags(mapi::kMsgFlagRead | mapi::kMsgFlagSubmit | mapi::kMsgFlagUnsent);
    submitted_ = false;
    return message_->SaveChanges() == 0 ? 0 : 15;
}

long CMailSender::SetSubject(const char* text) {
    if (message_ == nullptr) return 15;
    message_->SetSubject(text != nullptr ? text : "");
    subjectSet_ = true;
    return message_->SaveChanges() == 0 ? 0 : 15;
}

long CMailSender::SetBody(const char* text) {
    if (message_ == nullptr) return 15;
    message_->SetBody(text != nullptr ? text : "");
    bodySet_ = true;
    return message_->SaveChanges() == 0 ? 0 : 15;
}

// Splits the list at semicolons, trims spaces around each name and drops empty entries: " sales ;
// ;front desk;" gives "sales" and "front desk". A list with no names left answers 15 and leaves
// the message alone.
long CMailSender::AddReceips(const char* list, bool replace) {
    if (message_ == nullptr || list == nullptr) return 15;
    std::vector<std::string> names;
    std::string current;
    for (const char* p = list;; ++p) {
        if (*p == ';' || *p == '\0') {
            while (!current.empty() && current.back() == ' ') current.pop_back();
            if (!current.empty()) names.push_back(current);
            current.clear();
            if (*p == '\0') break;
            continue;
        }
        if (current.empty() && *p == ' ') continue;
        current.push_back(*p);
    }
    if (names.empty()) return 15;
    bool first = true;
    for (const std::string& name : names) {
        mapi::sRecipient r;
        // A name that does not resolve is skipped, and |first| stays set until one does. The old
        // recipients are therefore replaced by the first resolved name, and kept if none resolves.
        if (session_->ResolveName(name, r, true, MailText(5)) != 0) continue;
        message_->ModifyRecipients({r}, replace && first);
        first = false;
    }
    return message_->SaveChanges() == 0 ? 0 : 15;
}

long CMailSender::AddressBook() {
    if (message_ == nullptr) return 15;
    // The dialog edits a copy, so any status other than 0 leaves the message's recipients as they
    // were.
    std::vector<mapi::sRecipient> list = message_->Recipients();
    const long status = session_->AddressDialog(list, MailText(4));
    if (status != 0) return status;
    message_->ModifyRecipients(list, true);
    return message_->SaveChanges() == 0 ? 0 : 15;
}

long CMailSender::GetReceips(char* buffer, long size) {
    if (buffer == nullptr || size < 1) return 1;
    buffer[0] = '\0';
    if (message_ == nullptr) return 15;
    std::string joined;
    for (const mapi::sRecipient& r : message_->Recipients()) {
        // Stops at the first address that does not fit whole, counting its semicolon. With size 10
        // and two addresses of 4 characters, the first passes (0 + 4 + 1 = 5) and the second does
        // not (5 + 4 + 1 = 10); size 11 takes both.
        if (joined.size() + r.address.size() + 1 >= static_cast<std::size_t>(size)) break;
        joined += r.address + ";";
    }
    if (!joined.empty()) joined.pop_back();
    rsutil::StrCopy(buffer, joined.c_str(), static_cast<std::size_t>(size));
    return 0;
}

long CMailSender::AttachFile(const char* path) {
    if (session_ == nullptr || message_ == nullptr) return 15;
    if (path == nullptr) return 2;
    return AddFile(path);
}

// Uses the message without checking it, so callers must have done so, as AttachFile does. The read
// is given a limit of 64 MiB (64 << 20 bytes), and its failure status goes back unchanged.
long CMailSender::AddFile(const char* path) {
    std::string bytes;
    if (const long status = rsutil::ReadWholeFile(path, 64u << 20, bytes); status != 0) {
        return status;
    }
    mapi::sAttachment a;
    a.fileName = rsutil::NameOf(path);
    a.bytes = std::move(bytes);
    a.method = mapi::kMapiAttachByValue;
    a.position = -1;
    message_->AddAttachment(std::move(a));
    message_->SetFlags(mapi::kMsgFlagHasAttach);
    return message_->SaveChanges() == 0 ? 0 : 15;
}

// A message without recipients is refused with 15 before the mail system is asked.
long CMailSender::Submit() {
    if (session_ == nullptr || message_ == nullptr || message_->Recipients().empty())
        return 15;
    if (message_->Submit() != 0) return 15;
    submitted_ = true;
    return 0;
}

long CMailSender::ClearSpoolQue() {
    return ForceDeliver();
}

// Needs only the session, so it works without a prepared message.
long CMailSender::ForceDeliver() {
    if (session_ == nullptr) return 15;
    return session_->FlushQueues() == 0 ? 0 : 15;
}

CMailFileDialog::CMailFileDialog(CTiImage* image, void* owner)
    : image_(image), owner_(owner) {}

// Answers 1 without an image, otherwise MailShow's result; 0 therefore does not prove that a mail
// was sent.
long CMailFileDialog::ShowDialog() {
    if (image_ == nullptr) return 1;
    CImageQ adapter(image_, kImageIs_CTiImage);
    const long status = MailShow(adapter, owner_);
    adapter.Detach();  // the image stays the caller's
    return status;
}

CMailImageFileDialog::CMailImageFileDialog(CImage* image, void* owner)
    : image_(image), owner_(owner) {}

long CMailImageFileDialog::ShowDialog() {
    if (image_ == nullptr) return 1;
    CImageQ adapter(image_, kImageIs_CImage);
    const long status = MailShow(adapter, owner_);
    // Must run before the adapter is destroyed, so that the caller keeps the image; a return added
    // above it would skip this.
    adapter.Detach();
    return status;
}
