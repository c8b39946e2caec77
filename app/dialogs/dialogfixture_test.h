// The dialogs' tests' fixture: the program's dialog file, an application on
// the scripted back end whose root holds the dialogs as the modal layer
// does, and the scripted keys, typing and clicks that drive a modal run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/modevadialog.h"
#include "platform/talmo/resourceenv.h"
#include "platform/vantrel/vantrel_test.h"
#include "talmoui/txelement.h"

namespace dialogtest {

inline const char* const kDialogsFile = MODEVA_DATA_DIR "/velmos/data/Dialogs.dat";

inline std::string Shown(const CTxElement* text) {
    const char* s = text != nullptr ? text->TxDrawnText() : nullptr;
    return s != nullptr ? s : "";
}

// |Appl| is the application object: CVtAppl or one derived from it.
template <class Appl>
class DialogFixtureOf : public ::testing::Test {
  protected:
    void SetUp() override {
        env_ = std::make_unique<CResourceEnv>(CFileSp(kDialogsFile));
        ASSERT_TRUE(env_->IsValid()) << env_->ErrorText();
    }
    void TearDown() override {
        for (CElement* dialog : dialogs_) {
            appl_.Root().DestroyDescendent(dialog, 1, 0);
        }
    }
    // Adds |dialog| hidden under the root, as the program's modal layer
    // holds it.
    template <class T>
    T* Attach(T* dialog) {
        EXPECT_NE(dialog, nullptr);
        if (dialog != nullptr) {
            dialog->Hide(0);
            EXPECT_EQ(appl_.Root().AddDescendent(dialog, 0x3FFFFFFF, 0, nullptr,
                                                 CExSysCreation()),
                      0);
            dialogs_.push_back(dialog);
        }
        return dialog;
    }
    // A dialog of class |T| for |body|, attached, set up from the file and
    // placed where its run will show it.
    template <class T>
    T* SetUpDialog(const char* body) {
        T* dialog = nullptr;
        EXPECT_EQ(T::CreateFromRes(dialog, env_.get(), body), 0);
        Attach(dialog);
        if (dialog != nullptr) {
            EXPECT_EQ(dialog->SetupOnce(), 0);
            dialog->CenterOnScreen(0);
        }
        return dialog;
    }
    // Runs |dialog| with |defaultItem| on the events scripted so far; a
    // dialog still up after them is stopped with 0xDEAD.
    std::uint32_t Run(CModevaDialog& dialog, std::uint32_t defaultItem = 0) {
        CMainLoop* loop = appl_.Loop();
        loop->SetTimer(&guard_, 1, 3000, [&](long) {
            loop->KillAllTimers(&guard_);
            dialog.Stop(0xDEAD);
        });
        const std::uint32_t code = dialog.Run(defaultItem);
        loop->KillAllTimers(&guard_);
        return code;
    }
    // A key at |ms| after now.
    void Key(std::uint32_t ms, int vkey, std::uint32_t character = 0) {
        appl_.script->Key(appl_.script->Now() + ms, vkey, character);
    }
    void Down(std::uint32_t ms, int vkey) {
        appl_.Script(eTalmoEvent::kKeyDown, appl_.script->Now() + ms, 0, 0, vkey);
    }
    void Up(std::uint32_t ms, int vkey) {
        appl_.Script(eTalmoEvent::kKeyUp, appl_.script->Now() + ms, 0, 0, vkey);
    }
    // Types |text| from |ms| on, a key each 10 ms.
    void Type(std::uint32_t ms, const std::string& text) {
        for (char c : text) {
            Key(ms, c, static_cast<unsigned char>(c));
            ms += 10;
        }
    }
    // A click at the middle of |element|, |ms| after now.
    void ClickOn(std::uint32_t ms, CElement& element) {
        const CiRect r = element.LocalToTalmoDesktop(element.LocalLocation());
        appl_.Click(appl_.script->Now() + ms, int(r.left + r.Width() / 2),
                    int(r.top + r.Height() / 2));
    }

    Appl appl_;
    std::unique_ptr<CResourceEnv> env_;
    std::vector<CElement*> dialogs_;
    int guard_ = 0;
    unsigned char shared_ = 0;
};

class DialogFixture : public DialogFixtureOf<CVtAppl> {};

}  // namespace dialogtest
