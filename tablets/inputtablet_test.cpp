// The input tablet run in the test host's modal loop: keys through the
// tablet's element tree reach the edit first and then ok and cancel; the
// block gets the edited text only when confirmed; the edit records decide
// one line or several; the prompt comes back.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/talmo/eventqueue.h"
#include "platform/talmo/iximage.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/resourceenv.h"
#include "tablets/tablets_test.h"
#include "talmoui/teelement.h"

namespace {

using namespace tabletstest;

// "$input tablet" (whose children read "inputtexts.dat") -> "input tablet
// container" (hidden) -> the place of the edit, ok, cancel and the prompt
// (showing "Name:").
struct sInputTree {
    sInputTree(CElement& root, CSpoolSys* spool) {
        owner = AddChild(root,
                         new CEnvElement(Named("$input tablet", {0, 0, 480, 640}, 1)), 3);
        auto unused = Env({});
        EXPECT_EQ(owner->SetupDescendencyResEnv(*unused, "inputtexts.dat"), 0);
        container = AddChild(
            *owner,
            new CElement(Named("input tablet container", {100, 100, 300, 500}, 0)), 1);
        place =
            AddChild(*container,
                     new CElement(Named("input tablet text", {40, 10, 60, 390}, 1)), 1);
        // When the caller names no environment, InputTabletRun takes the edit's record from the
        // environment last set up on this element. Without this line it would have nowhere to find
        // "input tablet text" and its variants.
        place->SetLastSetupResEnv(owner->DescendencyRes());
        ok = AddLitButton(*container, "input tablet ok", {150, 300, 180, 380}, spool, 2);
        cancel = AddLitButton(*container, "input tablet cancel", {150, 200, 180, 280},
                              spool, 2);
        // The prompt's text is the one its record made for it.
        EXPECT_EQ(CTxElement::CreateFromRes(prompt, *owner->DescendencyRes(),
                                            "input tablet prompt"),
                  0);
        AddChild(*container, prompt, 4);
    }
    // The edit element the tablet put up, by its record's name.
    CTeElement* Edit(const char* name) const {
        // |found| stays null when no such child exists, and the cast then gives null too. A
        // pointer returned here is good only while the tablet runs, because sInputRun destroys the
        // edit on the way out.
        CElement* found = nullptr;
        container->FindByPathName(name, found);
        return dynamic_cast<CTeElement*>(found);
    }
    // Returns a copy, since setting or restoring the prompt can dispose of the string the element
    // holds. No text reads as "".
    std::string Prompt() const { return prompt->TxString() ? prompt->TxString() : ""; }

    CEnvElement* owner = nullptr;
    CElement* container = nullptr;
    CElement* place = nullptr;
    CImElement* ok = nullptr;
    CImElement* cancel = nullptr;
    CTxElement* prompt = nullptr;
};

// A block holding |text| and its zero.
std::unique_ptr<CMemBlock> Block(const std::string& text) {
    // The size counts the closing zero, so "old" makes a block of 4 bytes; the cancelled cases
    // check for that 4.
    auto block = std::make_unique<CMemBlock>(text.size() + 1);
    std::memcpy(block->Ptr(), text.c_str(), text.size() + 1);
    return block;
}

std::string Held(const CMemBlock& block) {
    // Reads up to the first zero, so the block has to contain one.
    return std::string(static_cast<const char*>(block.Ptr()));
}

class TabletsInput : public CTabletsHost {
  public:
    void SetUp() override {
        CTabletsHost::SetUp();
        appl_.SetBackEnd(std::make_unique<CScriptedBackEnd>());
        // The tree has to stand before Initialize is given the root: while the tablet's container
        // is not known, InputTabletRun answers kWrongState.
        tree_ = std::make_unique<sInputTree>(*root_, appl_.SpoolSys());
        ASSERT_EQ(Initialize(root_.get()), 0);
    }
    void TearDown() override {
        CTabletsHost::TearDown();
        // Drops the struct of pointers and deletes no element; the elements belong to the tree.
        tree_.reset();
    }
    long Run(const char* procedure, CMemBlock* block, const char* prompt,
             const std::function<void()>& user) {
        appl_.PostToASQ(user);
        return Proc<TabletsInputProc>(procedure)(block, prompt);
    }
    // A key as the host's canvas hands it to the tablet.
    void Key(int vkey, std::uint32_t character) {
        CPlatformData data;
        data.message = static_cast<long>(eTalmoEvent::kKeyDown);
        data.wParam = vkey;
        data.lParam = character;
        CElement* handled = nullptr;
        // The edit sits in front and hears the key first. InputEditKeyFilter clears the character
        // of Tab, Escape and, in a single line, Enter, so these are not typed and the key is left
        // to ok and cancel, which compare |wParam|.
        tree_->container->Key(handled, data);
    }
    void Type(const std::string& text) {
        for (char c : text) {
            // The cast keeps a byte above 127 from being sign-extended into a huge character code.
            // Every byte becomes a key of its own, so this suits plain ASCII; the e-acute case
            // sends its code 0xE9 through Key instead.
            Key(0, static_cast<unsigned char>(c));
        }
    }
    // A click released in the middle of |button|.
    static void Click(CElement* button) {
        const CiRect r = button->LocalLocation();
        const C2iVector local((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        const C2iVector at = button->LocalToTalmoDesktop(local);
        // InputButton does not get the point passed to the procedure and asks for the pointer
        // instead, so this call is what makes the release count as inside.
        CPlatform::SetPointerLoc(static_cast<int>(at.x), static_cast<int>(at.y));
        CPlatformData data;
        CElement* handled = nullptr;
        button->TButton()(button, handled, local, data);
    }

    std::unique_ptr<sInputTree> tree_;
};

TEST_F(TabletsInput, KeysAndButtonsEndTheEdit) {
    struct sCase {
        const char* procedure;
        std::function<void(TabletsInput&)> user;
        long answer;
        std::string held;
        const char* what;
    };
    // Cancelled cases expect "old", the text the block started with. The e-acute goes in as one
    // character and comes back as two bytes, so its block ends up 3 bytes long with the zero. In
    // "input" Enter belongs to the text, hence the click on ok.
    const std::vector<sCase> cases = {
        {"input_line",
         [](TabletsInput& t) {
             t.Type("new");
             t.Key(kVkReturn, '\r');
         },
         0, "new", "Enter reaches ok"},
        {"input_line",
         [](TabletsInput& t) {
             t.Type("new");
             t.Key(kVkEscape, 27);
         },
         24, "old", "Escape reaches cancel"},
        {"input_line",
         [](TabletsInput& t) {
             t.Type("a");
             t.Key(kVkTab, '\t');
             t.Type("b");
             t.Key(kVkReturn, '\r');
         },
         0, "ab", "Tab is never typed"},
        {"input",
         [](TabletsInput& t) {
             t.Type("a");
             t.Key(kVkReturn, '\r');
             t.Type("b");
             t.Click(t.tree_->ok);
         },
         0, "a\nb", "Enter adds a line in several lines"},
        {"input",
         [](TabletsInput& t) {
             t.Type("a");
             t.Click(t.tree_->cancel);
         },
         24, "old", "cancel"},
        {"input_line",
         [](TabletsInput& t) {
             t.Key(0, 0xE9);
             t.Key(kVkReturn, '\r');
         },
         0, "\xC3\xA9", "a typed e-acute comes back as UTF-8"},
        {"input_password",
         [](TabletsInput& t) {
             t.Type("pw");
             t.Key(kVkReturn, '\r');
         },
         0, "pw", "a password"},
    };
    RunHost([&]() {
        for (const sCase& c : cases) {
            auto block = Block("old");
            std::string promptShown;
            bool shown = false;
            const long answer = Run(c.procedure, block.get(), "Your name", [&]() {
                shown = tree_->container->Visible() != 0;
                // Read inside the loop, because the destructor of sInputRun puts "Name:" back
                // before the procedure returns.
                promptShown = tree_->Prompt();
                c.user(*this);
            });
            EXPECT_TRUE(shown) << c.what;
            EXPECT_EQ(answer, c.answer) << c.what;
            EXPECT_EQ(Held(*block), c.held) << c.what;
            if (answer == 0) {
                EXPECT_EQ(block->Size(), c.held.size() + 1) << c.what;
            } else {
                EXPECT_EQ(block->Size(), 4u) << c.what << ": the block is untouched";
            }
            EXPECT_EQ(promptShown, "Your name") << c.what;
            EXPECT_EQ(tree_->Prompt(), "Name:") << c.what << ": the old prompt is back";
            EXPECT_FALSE(tree_->container->Visible()) << c.what;
            EXPECT_EQ(tree_->Edit(c.procedure), nullptr) << c.what << ": the edit went";
        }
    });
}

TEST_F(TabletsInput, EscapeNeverEntersTheTextAndThePasswordIsMasked) {
    RunHost([&]() {
        auto block = Block("");
        std::string typed;
        std::string shown;
        const long answer = Run("input_password", block.get(), nullptr, [&]() {
            Type("ab");
            CTeElement* edit = tree_->Edit("input tablet text password");
            ASSERT_NE(edit, nullptr);
            // "ab" must show as two bullets. InputTabletRun turns masking on itself when the
            // built-in password field is used, whatever the record says.
            shown = edit->TeCanvas().Shown();
            Key(kVkEscape, 27);
            // Taken after the Escape, so a stray character from that key would show up, and before
            // the function returns, because the edit is destroyed with the run.
            typed = std::string(edit->TeText().c_str());
        });
        EXPECT_EQ(answer, 24);
        EXPECT_EQ(typed, "ab");
        EXPECT_EQ(shown, std::string(CTeCanvas::kBullet) + CTeCanvas::kBullet)
            << "masked although its record is not";
        EXPECT_EQ(Held(*block), "");
        EXPECT_EQ(tree_->Prompt(), "Name:") << "no prompt given, none changed";
    });
}

TEST_F(TabletsInput, ANamedRecordOfAGivenEnvironment) {
    RunHost([&]() {
        auto block = Block("");
        const long answer = [&]() {
            appl_.PostToASQ([&]() {
                Type("abcdef");
                Key(kVkReturn, '\r');
            });
            // With both an environment and a record name given, InputTabletRun uses them in place
            // of the tablet's own field. Run cannot serve here, as this procedure takes two more
            // arguments.
            return Proc<TabletsInputRenvProc>("input_renv")(
                block.get(), tree_->owner->DescendencyRes(), "a short field", "Code");
        }();
        EXPECT_EQ(answer, 0);
        // Six characters are typed and the first four stay; Enter still confirms.
        EXPECT_EQ(Held(*block), "abcd") << "the record's limit of four bytes";
    });
}

TEST_F(TabletsInput, ACallWhileTheTabletShowsChangesNothing) {
    RunHost([&]() {
        auto block = Block("old");
        auto other = Block("other");
        long again = -1;
        const long answer = Run("input_line", block.get(), nullptr, [&]() {
            Type("new");
            Key(kVkReturn, '\r');
            // The second call finds the container visible and returns before it resets the shared
            // answer. Were the reset done first, the Escape below would count as a fresh answer
            // and turn the confirmed 0 into 24.
            again = Proc<TabletsInputProc>("input")(other.get(), "Other");
            Key(kVkEscape, 27);
        });
        EXPECT_EQ(again, 17);
        EXPECT_EQ(answer, 0) << "the running tablet answered once";
        EXPECT_EQ(Held(*block), "new");
        EXPECT_EQ(Held(*other), "other");
        // The refused call leaves before it touches the prompt, so "Other" never shows, and its
        // own sInputRun has nothing to put back.
        EXPECT_EQ(tree_->Prompt(), "Name:");
    });
}

TEST_F(TabletsInput, ANullBlockIsRefused) {
    // The block is checked ahead of the environment, the names and the elements, so the other
    // nulls of the second call do not matter and no loop is needed.
    EXPECT_EQ(Proc<TabletsInputProc>("input")(nullptr, "Name"), 16);
    EXPECT_EQ(
        Proc<TabletsInputRenvProc>("input_renv")(nullptr, nullptr, nullptr, nullptr), 16);
    EXPECT_FALSE(tree_->container->Visible());
    EXPECT_EQ(tree_->Prompt(), "Name:");
}

}  // namespace
