// The document's messages go to the message dialog: the title "$strings" 7,
// the text, one acknowledging button answering "NO__"; without the dialog
// they go to the platform's box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/genericdialog.h"
#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "platform/talmo/platform.h"
#include "platform/vantrel/vantrel_test.h"
#include "talmoui/txelement.h"

namespace {

// Checks where a document's message ends up, first with no dialog under the application's root and
// then with one added there. A replaced error notifier collects what reaches the platform's box,
// and a scripted Return key answers the dialog. This helper turns a null element or a null text
// into an empty string, so that comparisons need no null check.
std::string ShownText(const CTxElement* text) {
    const char* s = text != nullptr ? text->TxDrawnText() : nullptr;
    return s != nullptr ? s : "";
}

TEST(DocumentMessages, GoToTheMessageDialog) {
    CVtAppl appl;
    ASSERT_EQ(appl.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
    CResourceEnv dialogs(CFileSp(MODEVA_DATA_DIR "/velmos/data/Dialogs.dat"));
    ASSERT_TRUE(dialogs.IsValid());
    std::vector<std::string> reported;
    CPlatform::ErrorNotifier before =
        CPlatform::SetErrorNotifier([&](const char* text) { reported.push_back(text); });
    CModevaDoc document;

    // Without the dialog: the platform's box.
    document.ShowMessage(TUIString("first"));
    EXPECT_EQ(reported, std::vector<std::string>{"first"});

    CGenericDialog* dialog = nullptr;
    ASSERT_EQ(CGenericDialog::CreateFromRes(dialog, &dialogs, "$d6 body"), 0);
    dialog->Hide(0);
    ASSERT_EQ(appl.Root().AddDescendent(dialog, 0x3FFFFFFF, 0, nullptr, CExSysCreation()),
              0);
    CExObject parms{CExObjCreate()};
    ASSERT_EQ(dialog->FinishCreate(parms), 0);
    // A caller before left three buttons showing.
    dialog->SetButton(1, true, kDialogNo);
    dialog->SetButton(2, true, kDialogCancel);

    // The key is scheduled before ShowMessage because the dialog's stop code is read right after
    // that call.
    appl.script->Key(appl.script->Now() + 20, kVkReturn, '\r');
    int guard = 0;
    // Should the key not answer the dialog, this timer stops it with 0xDEAD and the stop code
    // check below fails instead of the test hanging.
    appl.Loop()->SetTimer(&guard, 1, 3000, [&](long) { dialog->Stop(0xDEAD); });
    document.ShowMessage(TUIString("The photograph is missing."));
    appl.Loop()->KillAllTimers(&guard);
    EXPECT_EQ(dialog->StopCode(), kDialogNo);
    // Still the one report from before: the second message did not go to the box as well.
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(ShownText(dialog->TitleText()), LoadShellString(7));
    EXPECT_EQ(ShownText(dialog->Message()), "The photograph is missing.");
    EXPECT_EQ(dialog->ButtonCode(0), kDialogNo);
    EXPECT_TRUE(dialog->Button(0)->Visible());
    EXPECT_FALSE(dialog->Button(1)->Visible());
    EXPECT_FALSE(dialog->Button(2)->Visible());
    EXPECT_EQ(ShownText(dialog->Label(0)), "OK");
    EXPECT_EQ(appl.Modality(), 0);

    appl.Root().DestroyDescendent(dialog, 1, 0);
    // The replaced notifier refers to the local list, so it must not stay installed after the
    // test.
    CPlatform::SetErrorNotifier(std::move(before));
}

}  // namespace
