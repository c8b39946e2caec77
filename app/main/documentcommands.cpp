// The application's document commands (new, open, save, revert and the
// save question), the dialogs they and the preferences and render commands
// run, the modal phases, and the receivers of the display refresh and of
// drags.
#include <cstdint>
#include <string>

#include "app/dialogs/genericdialog.h"
#include "app/document/modevadoc.h"
#include "app/main/modevaapp.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/talmoerror.h"
#include "platform/vantrel/control.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "talmoui/hocanvas.h"
#include "talmoui/txelement.h"

namespace {

constexpr std::uint32_t kRefreshReceiver = FourCC_("srhd");
constexpr std::uint32_t kDragReceiver = FourCC_("drgh");
constexpr long kReceiverPriority = 0x3FFFFFFF;

// The upper-left corner the dragged element had when its drag began.
C2iVector dragStart;

// The placeholder photograph of a new document, whose camera the world
// camera takes: 9 when it cannot be had.
long AddPlaceholder(CModevaDoc& doc) {
    TWorldImage* placeholder = doc.AddPlaceholderPhotograph();
    if (placeholder == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    const TWorldCamera& from = placeholder->GetCamera();
    TWorldCamera& world = doc.Scene().GetWorldCamera();
    world.SetEye(from.GetEye());
    world.SetAngles(from.GetAngles());
    world.SetFocalLength(from.GetFocalLength());
    world.SetCenter(from.GetCenter());
    return SetErr_(kTalmoNoErr);
}

}  // namespace

// The third button is hidden but still gets a code, so each slot of codes is filled. Cancel sits
// in slot 1 here and in slot 2 in AskSaveChanges; its label number is 1 in both, so labels go with
// the answer and not with the slot.
sQuestion sQuestion::YesOrCancel(long title, long message) {
    sQuestion question;
    question.title = title;
    question.message = message;
    question.codes[0] = kDialogYes;
    question.codes[1] = kDialogCancel;
    question.codes[2] = kDialogNo;
    question.shown[2] = false;
    question.labels[0] = 2;
    question.labels[1] = 1;
    return question;
}

// A cancelled save question also returns kTalmoNoErr, so a caller that must know whether the
// document was replaced has to compare CurrentDoc before and after.
long CModevaApp::NewDocumentCommand() {
    if (!AskSaveChanges()) {
        return SetErr_(kTalmoNoErr);
    }
    TALMO_RETURN_IF_ERROR(NewDocument());
    TALMO_RETURN_IF_ERROR(AddPlaceholder(*document_));
    // The views come after the placeholder and its camera, so they are attached to a document that
    // already has both.
    TALMO_RETURN_IF_ERROR(AttachViews(1));
    return document_->SetSceneMode(kEditMode, true, false);
}

// A null |file| asks the user for one. A document that cannot be read is not reported in the
// status: the fallback below puts a new document in its place and the command still returns
// kTalmoNoErr.
long CModevaApp::OpenDocumentCommand(const CFileSp* file) {
    if (!AskSaveChanges()) {
        return SetErr_(kTalmoNoErr);
    }
    CFileSp chosen;
    if (file != nullptr) {
        chosen = *file;
    } else {
        char prompt[256];
        LoadIndexedString(ResourceEnv(), "$strings", 4, prompt, sizeof prompt);
        CIntlSupport::ConvertToSys(prompt);
        // The file is chosen before NewDocument, so a chooser that ends with an error leaves the
        // current document in place.
        TALMO_RETURN_IF_ERROR(CPlatform::GetFile(chosen, CModevaDoc::TypeCode(), prompt,
                                                 CModevaDoc::TypeCode()));
    }
    TALMO_RETURN_IF_ERROR(NewDocument());
    TALMO_RETURN_IF_ERROR(AttachViews(0));
    if (document_->Open(chosen) != 0) {
        // Not the half-read document: a fresh empty one.
        SetCurrentDocument(nullptr);
        // With no current document AskSaveChanges returns true at once, so this call puts no
        // question about the half-read document.
        NewDocumentCommand();
    }
    return SetErr_(kTalmoNoErr);
}

long CModevaApp::SaveDocumentCommand() {
    return document_ != nullptr ? document_->Save() : SetErr_(kTalmoNoErr);
}

long CModevaApp::SaveDocumentAsCommand() {
    return document_ != nullptr ? document_->SaveAs(nullptr) : SetErr_(kTalmoNoErr);
}

// Does nothing unless there is a document with both changes and a file to read again. Unlike
// OpenDocumentCommand it returns the status of a failed read.
long CModevaApp::RevertDocumentCommand() {
    if (document_ == nullptr || document_->IsModified() == 0 ||
        document_->HasFile() == 0) {
        return SetErr_(kTalmoNoErr);
    }
    const sQuestion question = sQuestion::YesOrCancel(5, 6);
    if (Ask(question) != kDialogYes) {
        return SetErr_(kTalmoNoErr);
    }
    // A copy, taken before NewDocument replaces the document that names the file.
    const CFileSp file = document_->File();
    TALMO_RETURN_IF_ERROR(NewDocument());
    TALMO_RETURN_IF_ERROR(AttachViews(0));
    const long status = document_->Open(file);
    if (status != 0) {
        // Not the half-read document, which keeps the file's name and
        // would write over it: an empty one, with its placeholder as a
        // new one has.
        if (NewDocument() == 0 && AttachViews(0) == 0) {
            // Its result is not looked at: the status returned below stays that of the failed
            // read.
            AddPlaceholder(*document_);
        }
    }
    return SetErr_(status);
}

// True means that the caller may drop the current document. Yes gives true only when the save
// returns 0, No gives true with the changes unsaved, and Cancel gives false.
bool CModevaApp::AskSaveChanges() {
    if (document_ == nullptr || document_->IsModified() == 0) {
        return true;
    }
    sQuestion question;
    question.title = 14;
    question.message = 15;
    question.codes[0] = kDialogYes;
    question.codes[1] = kDialogNo;
    question.codes[2] = kDialogCancel;
    question.labels[0] = 2;
    question.labels[1] = 3;
    question.labels[2] = 1;
    const std::uint32_t answer = Ask(question);
    if (answer == kDialogYes) {
        return SaveDocumentCommand() == 0;
    }
    return answer != kDialogCancel;
}

// When the dialog is missing or its setup fails, the answer is Cancel, which the callers take as
// leaving the document alone. Setup comes before the title, message and labels are filled in.
std::uint32_t CModevaApp::Ask(const sQuestion& question) {
    CGenericDialog* dialog = genericDialog_;
    if (dialog == nullptr || dialog->SetupOnce() != 0) {
        TalmoBeep_();
        return kDialogCancel;
    }
    char text[1024];
    LoadIndexedString(ResourceEnv(), "$strings", question.title, text, sizeof text);
    dialog->SetTitle(text);
    LoadIndexedString(ResourceEnv(), "$strings", question.message, text, sizeof text);
    SetTextFitted(dialog->Message(), text);
    for (int n = 0; n < CModevaDialog::kButtons; ++n) {
        dialog->SetButton(n, question.shown[n], question.codes[n]);
        // A negative number leaves the button's label as it is.
        if (question.labels[n] >= 0) {
            dialog->SetButtonLabels(dialog->Label(n),
                                    static_cast<unsigned long>(question.labels[n]));
        }
    }
    return dialog->Run(0);
}

long CModevaApp::PreferencesCommand() {
    // Starts as Cancel, so a dialog that writes no answer saves nothing.
    std::uint32_t answer = kDialogCancel;
    Commands().RunPreferencesDialog(&answer);
    if (answer != kDialogCancel) {
        prefs_.Save(prefsFile_);
    }
    return SetErr_(kTalmoNoErr);
}

long CModevaApp::RenderImageCommand() {
    if (document_ != nullptr) {
        Commands().RenderImage(*document_);
    }
    return SetErr_(kTalmoNoErr);
}

long CModevaApp::RenderAnimationCommand() {
    if (document_ != nullptr) {
        Commands().RenderAnimation(*document_);
    }
    return SetErr_(kTalmoNoErr);
}

// ---- modal phases ----------------------------------------------------------

namespace {

constexpr auto kLayerInput = CElement::EWantsMessage(
    CElement::kWantsHeartbeat | CElement::kWantsButton | CElement::kWantsKey);

// Heartbeats, then buttons, then keys, on or off.
void SetLayerInput(CElement* layer, bool on) {
    // A missing layer is passed over, so a modal phase can begin or end without it.
    if (layer == nullptr) {
        return;
    }
    for (CElement::EWantsMessage kind :
         {CElement::kWantsHeartbeat, CElement::kWantsButton, CElement::kWantsKey}) {
        layer->SetWanted(kind, on ? 1 : 0);
    }
}

}  // namespace

void CModevaApp::BeginModality() {
    CPlatform::HideMenuBar();
    // Read before the base class counts this phase. The first call sees 0 and switches the layers;
    // a second one inside it sees 1 and stops after the base call.
    const bool outermost = Modality() == 0;
    CTalmoApp::BeginModality();
    if (!outermost) {
        return;
    }
    // The standard layer loses its input before the modal layer gains it, so the two do not take
    // input together. EndModality keeps the same rule in the other direction.
    SetLayerInput(standardLayer_, false);
    SetLayerInput(modalLayer_, true);
    if (modalLayer_ != nullptr) {
        modalLayer_->Show(1);
    }
    // Told last, when the layers have already changed over.
    if (document_ != nullptr) {
        document_->UpdateAllViews(kHintModalBegan, 0, 0, 0, 0, nullptr);
    }
}

void CModevaApp::EndModality() {
    // The base class counts down first, so the test below sees what remains: with two nested
    // phases the inner end leaves 1 and returns, and the outer end leaves 0 and restores the
    // layers and the menu bar.
    CTalmoApp::EndModality();
    if (Modality() != 0) {
        return;
    }
    if (modalLayer_ != nullptr) {
        modalLayer_->Hide(1);
    }
    SetLayerInput(modalLayer_, false);
    SetLayerInput(standardLayer_, true);
    CPlatform::ShowMenuBar();
    if (document_ != nullptr) {
        document_->UpdateAllViews(kHintModalEnded, 0, 0, 0, 0, nullptr);
    }
}

// ---- receivers -------------------------------------------------------------

void CModevaApp::SubscribeReceivers() {
    SubscribeToRCF(kRefreshReceiver, CanvasRefreshReceiver, kReceiverPriority);
    SubscribeToRCF(kDragReceiver, DragGuardReceiver, kReceiverPriority);
    receiversSubscribed_ = true;
}

void CModevaApp::RemoveReceivers() {
    // Makes a second removal, or one without a subscription, do nothing.
    if (!receiversSubscribed_) {
        return;
    }
    RemoveFromRCF(kDragReceiver);
    RemoveFromRCF(kRefreshReceiver);
    receiversSubscribed_ = false;
}

void CanvasRefreshReceiver(long message, void* sender, void* data) {
    (void)sender;
    (void)data;
    CModevaApp* app = CModevaApp::Get();
    if (app == nullptr || message != kRcfDisplayRefresh) {
        return;
    }
    app->BeginOsModality();
    app->EndOsModality();
    if (app->HostCanvas() != nullptr) {
        app->HostCanvas()->Repaint(nullptr);
    }
    // Without a main view there is nothing to ask for the reload, and only the canvas is
    // repainted.
    if (app->Commands().MainViewElement() != nullptr) {
        app->Commands().ReloadEditedTexturesNow();
    }
}

// The comparisons are strict, so edges that only touch do not overlap: with one right edge and the
// other left edge at 10, 10 < 10 is false. A rectangle without width or height overlaps nothing.
bool RectsOverlap(const CiRect& a, const CiRect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

void DragGuardReceiver(long message, void* sender, void* data) {
    (void)sender;
    CModevaApp* app = CModevaApp::Get();
    const auto* drag = static_cast<const sVtDragData*>(data);
    // Checked before the message, since a message of another kind may come with null data.
    if (app == nullptr || drag == nullptr || drag->sender == nullptr) {
        return;
    }
    CElement* element = drag->sender;
    if (message == kVtDragBegins) {
        const CiRect at = element->Location();
        // One corner is kept for the whole program, so the guard follows one drag at a time: the
        // begin message must come before its end message, with no other begin between them.
        dragStart = C2iVector(at.left, at.top);
        return;
    }
    if (message != kVtDragEnds) {
        return;
    }
    const CiRect at = element->Location();
    CElement* floating = app->Commands().FloatingWindowElement();
    bool back = false;
    // The floating window is judged by its own placement rule at the place where it was dropped.
    // Another element is judged only against the floating window, and when there is none it stays
    // where it was dropped.
    if (element == floating) {
        back = !app->Commands().IsWindoidPlacementFree(at);
    } else if (floating != nullptr) {
        back = RectsOverlap(at, floating->Location());
    }
    if (back) {
        // Only the corner was kept, so the element is moved back by its upper-left corner.
        element->SetLocation(dragStart, 1);
    }
}
