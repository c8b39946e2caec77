// The message dialog.
#include "app/dialogs/genericdialog.h"

#include "talmoui/txelement.h"

// Sets up the message dialog from its named resource elements and keeps track of the live one. The
// constructor records the new object in instance_; FinishCreate then finds the texts, binds and
// arms the three buttons and ends in the base class. The destructor empties the texts and gives up
// instance_.
CGenericDialog* CGenericDialog::instance_ = nullptr;

CGenericDialog::CGenericDialog(const CElemCreate& creation) : CModevaDialog(creation) {
    instance_ = this;
}

CGenericDialog::~CGenericDialog() {
    for (CTxElement* text : {message_, details_[0], details_[1]}) {
        if (text != nullptr) {
            text->SetTxLocalString("", 0, 1, 1, 1, 0);
        }
    }
    // A later dialog may have taken over instance_, so an older one clears it only while it still
    // points here.
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CGenericDialog::CreateFromRes(CGenericDialog*& out, CResourceEnv* env,
                                   const char* name) {
    return CreateDialogFromRes(out, env, name, true);
}

long CGenericDialog::FinishCreate(CExObject& parms) {
    CTxElement* title = nullptr;
    // The title and the message are required: a failed lookup or a null element ends the creation
    // with error 14.
    if (FindByPathName("$d6 title", title) != 0 || title == nullptr ||
        FindByPathName("$d6 message", message_) != 0 || message_ == nullptr) {
        return SetErr_(14);
    }
    SetTitleElement(title);
    // The detail lines are optional.
    const char* const details[] = {"$d6 detail 1", "$d6 detail 2"};
    for (int n = 0; n < 2; ++n) {
        if (FindByPathName(details[n], details_[n]) != 0) {
            details_[n] = nullptr;
        }
    }
    TALMO_RETURN_IF_ERROR(
        BindButton(0, kDialogYes, "$d6 button 1", "$d6 button 1 label"));
    TALMO_RETURN_IF_ERROR(BindButton(1, kDialogNo, "$d6 button 2", "$d6 button 2 label"));
    TALMO_RETURN_IF_ERROR(
        BindButton(2, kDialogCancel, "$d6 button 3", "$d6 button 3 label"));
    SetButton(0, true, kDialogYes);
    SetButton(1, false, kDialogNo);
    SetButton(2, false, kDialogCancel);
    SetBroadcastDraggingMessage(0);
    ClearNeedsSetup();
    return CModevaDialog::FinishCreate(parms);
}
