/*
 * Drives CTeCanvas through its key events and checks the text, caret, selection and clipboard that
 * result. Events are made in two ways: KeyOf and Type build them from plain chars, while Ch, Vk
 * and Typed build sKey lists that Press turns into events, which allows whole code points and
 * modifiers. The edits are configured first, then begun with TeBegin, then fed keys; an edit begun
 * from a resource record also needs TeResume before it takes any. The clipboard tests keep a CAppl
 * alive throughout, and the editors within a test share its one clipboard.
 */
#include "platform/talmo/tecanvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"

namespace {

// Without a |vkey| the key code is derived from the character: 'c' gives 'C', while anything
// outside a to z, such as '3', gives its own code. Passing 0 therefore means "derive it", not "no
// key code".
sTalmoEvent KeyOf(char c, int vkey = 0) {
    sTalmoEvent e;
    e.kind = eTalmoEvent::kKeyDown;
    // The cast keeps a byte from 0x80 up from being sign-extended into a huge character where char
    // is signed.
    e.character = static_cast<unsigned char>(c);
    e.vkey = vkey != 0 ? vkey : (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return e;
}

// Sends one event per byte, so it suits ASCII only; text beyond that goes through Typed and Press.
void Type(CTeCanvas* te, const std::string& keys) {
    for (char c : keys) {
        te->Key(KeyOf(c));
    }
}

TEST(TeCanvas, AcceptedCharactersAndTheLimitHold) {
    CTeCanvas te;
    te.SetAccepted("0123456789.");
    // The accepted characters are set before TeBegin so that they also filter the starting text:
    // 'a' is dropped and "12" remains. Of the keys typed next, 'x' is refused, "3.4" brings the
    // text to 5 bytes, and 5 to 8 no longer fit.
    te.TeBegin("1a2", 5);
    EXPECT_EQ(te.Text(), "12");
    Type(&te, "3x.45678");
    EXPECT_EQ(te.Text(), "123.4");
    EXPECT_EQ(te.TeLength(), 5u);
    te.Key(KeyOf(8, kVkBack));
    EXPECT_EQ(te.Text(), "123.");
    // Three bytes leave room for two characters and the closing zero, so "123." is copied as "12"
    // and the answer is 2.
    char small[3];
    EXPECT_EQ(te.TeTextCopy(small, sizeof small), 2u);
    EXPECT_STREQ(small, "12");
}

TEST(TeCanvas, MaskingShowsOnlyTheMaskButKeepsTheText) {
    CTeCanvas te;
    te.SetMask('*');
    te.TeBegin("", 0);
    Type(&te, "secret");
    EXPECT_EQ(te.Shown(), "******");
    EXPECT_EQ(te.Text(), "secret");
}

TEST(TeCanvas, FilterSeesKeysFirstAndCanChangeOrSwallowThem) {
    CTeCanvas te;
    std::vector<long> heard;
    int user = 7;
    te.SetNotify(
        [&](CTeCanvas*, long what, void* u) {
            EXPECT_EQ(u, &user);
            heard.push_back(what);
        },
        &user);
    // 'q' is swallowed and never reaches the text; lower-case letters are changed in the event
    // itself, so the edit inserts the capital. All other keys, Return and Escape among them, pass
    // unchanged.
    te.SetKeyFilter([](CTeCanvas*, sTalmoEvent* e) {
        if (e->character == 'q') {
            return CTeCanvas::kFilterHandled;
        }
        if (e->character >= 'a' && e->character <= 'z') {
            e->character -= 'a' - 'A';
        }
        return CTeCanvas::kFilterPass;
    });
    te.TeBegin("", 0);
    Type(&te, "aqb");
    EXPECT_EQ(te.Text(), "AB");
    EXPECT_FALSE(te.Key(KeyOf(13, kVkReturn))) << "Return is left to the dialog";
    sTalmoEvent escape = KeyOf(0, kVkEscape);
    EXPECT_FALSE(te.Key(escape));
    // TeEnd adds kNotifyEnded to |heard|, and the 'c' that follows is refused without a
    // notification. With 'A' and 'B' before it and the 'c' after TeResume, that makes the four
    // entries expected below; the swallowed 'q' adds none.
    te.TeEnd();
    EXPECT_FALSE(te.Key(KeyOf('c')));
    te.TeResume();
    EXPECT_TRUE(te.Key(KeyOf('c')));
    EXPECT_EQ(heard,
              (std::vector<long>{CTeCanvas::kNotifyChanged, CTeCanvas::kNotifyChanged,
                                 CTeCanvas::kNotifyEnded, CTeCanvas::kNotifyChanged}));
}

TEST(TeCanvas, CharactersBeyondAsciiGoInWholeAndComeOutWhole) {
    CTeCanvas edit;
    edit.TeBegin("", 5);
    sTalmoEvent key;
    key.kind = eTalmoEvent::kKeyDown;
    for (std::uint32_t ch : {0xE9u, 0x20ACu, 0x1F600u, 0xD800u}) {
        key.character = ch;
        edit.Key(key);
    }
    // e-acute (2 bytes) and the euro sign (3) fill the 5 bytes; the emoji
    // (4) does not fit, a lone surrogate is no character.
    EXPECT_EQ(edit.Text(), "\xC3\xA9\xE2\x82\xAC");
    // A mask set in the middle of an edit takes effect at once and counts characters, not bytes: 5
    // bytes show as two asterisks.
    edit.SetMask('*');
    EXPECT_EQ(edit.Shown(), "**");
    key.character = 8;
    key.vkey = kVkBack;
    // One Backspace takes away all 3 bytes of the euro sign.
    edit.Key(key);
    EXPECT_EQ(edit.Text(), "\xC3\xA9");
    edit.TeSet("ab\xC3\xA9\xE2\x82\xAC");  // cut at 5 bytes: before the euro sign
    EXPECT_EQ(edit.Text(), "ab\xC3\xA9");
    // A new list applies to what is inserted from now on; the 4 bytes already held stay, though
    // none of them is a digit.
    edit.SetAccepted("0123456789");
    // The event is reused, so the Backspace key code must be cleared before it can stand for a
    // typed character.
    key.vkey = 0;
    key.character = 0xE9;
    edit.Key(key);
    EXPECT_EQ(edit.TeLength(), 4u) << "a list of digits refuses it";
}

}  // namespace

namespace {

// A key: a character, or an editing key with modifiers.
struct sKey {
    std::uint32_t character = 0;
    int vkey = 0;
    std::uint32_t modifiers = 0;
};

sKey Ch(std::uint32_t c) {
    return {c, 0, 0};
}
// The character stays 0, so the edit has to recognise these keys by key code and modifiers alone,
// as with Control-A written Vk('A', C).
sKey Vk(int vkey, std::uint32_t modifiers = 0) {
    return {0, vkey, modifiers};
}

// One key per code point, as the window system types them.
std::vector<sKey> Typed(const std::u32string& text) {
    std::vector<sKey> keys;
    for (char32_t c : text) {
        keys.push_back(Ch(std::uint32_t(c)));
    }
    return keys;
}

void Press(CTeCanvas& te, const std::vector<sKey>& keys) {
    for (const sKey& k : keys) {
        // A fresh event for each key keeps fields from carrying over from the key before.
        sTalmoEvent e;
        e.kind = eTalmoEvent::kKeyDown;
        e.character = k.character;
        e.vkey = k.vkey;
        e.modifiers = k.modifiers;
        te.Key(e);
    }
}

// Takes |a| by value and extends that copy, so neither operand changes. A bare brace list cannot
// be an operand of +, so callers name the vector type.
std::vector<sKey> operator+(std::vector<sKey> a, const std::vector<sKey>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each row types into an edit of |start| and checks the text, the caret
// and the selection's anchor (byte offsets).
TEST(TeCanvas, KeysMoveTheCaretSelectAndEdit) {
    constexpr std::uint32_t S = kModShift;
    constexpr std::uint32_t C = kModControl;
    // TeBegin leaves the caret at the end of |start|, so the keys of a row act from there. In "up
    // keeps the column" the caret begins at 6, column 2 of "de"; Up takes it to offset 2 and 'X'
    // moves it to 3. In the row with e-acute, two Lefts go from 4 to 3 to 1, stepping over both
    // bytes of the character, and Backspace then removes the 'h'.
    struct Case {
        const char* what;
        const char* start;
        bool severalLines;
        std::vector<sKey> keys;
        const char* text;
        std::size_t caret;
        // Equal to |caret| when nothing is selected. Shift moves only the caret: two Shift-Lefts
        // from the end of "abcd" give caret 2 and anchor 4.
        std::size_t anchor;
    } const cases[] = {
        {"typing at the end", "", false, Typed(U"abc"), "abc", 3, 3},
        {"left and insert", "ac", false, {Vk(kVkLeft), Ch('b')}, "abc", 2, 2},
        {"home and end",
         "bc",
         false,
         {Vk(kVkHome), Ch('a'), Vk(kVkEnd), Ch('d')},
         "abcd",
         4,
         4},
        {"delete before, backspace after",
         "abcd",
         false,
         {Vk(kVkHome), Vk(kVkDelete), Vk(kVkEnd), Vk(kVkBack)},
         "bc",
         2,
         2},
        {"shift-left selects",
         "abcd",
         false,
         {Vk(kVkLeft, S), Vk(kVkLeft, S)},
         "abcd",
         2,
         4},
        {"typing replaces the selection",
         "abcd",
         false,
         {Vk(kVkLeft, S), Vk(kVkLeft, S), Ch('X')},
         "abX",
         3,
         3},
        {"left collapses a selection to its start",
         "abcd",
         false,
         {Vk(kVkLeft, S), Vk(kVkLeft, S), Vk(kVkLeft)},
         "abcd",
         2,
         2},
        {"select all and delete", "abcd", false, {Vk('A', C), Vk(kVkDelete)}, "", 0, 0},
        {"a character is one code point",
         "h\xC3\xA9!",
         false,
         {Vk(kVkLeft), Vk(kVkLeft), Vk(kVkBack)},
         "\xC3\xA9!",
         0,
         0},
        {"shift-home selects to the line start",
         "ab",
         false,
         {Vk(kVkHome, S)},
         "ab",
         0,
         2},
        {"Return is the dialog's on one line", "ab", false, {Vk(kVkReturn)}, "ab", 2, 2},
        {"Return inserts a line feed",
         "ab",
         true,
         {Vk(kVkLeft), Vk(kVkReturn)},
         "a\nb",
         2,
         2},
        {"up keeps the column", "abc\nde", true, {Vk(kVkUp), Ch('X')}, "abXc\nde", 3, 3},
        {"down to a shorter line ends on it",
         "abcd\nx",
         true,
         {Vk(kVkHome, C), Vk(kVkEnd), Vk(kVkDown), Ch('!')},
         "abcd\nx!",
         7,
         7},
        {"home and end per line",
         "ab\ncd",
         true,
         {Vk(kVkHome), Ch('>')},
         "ab\n>cd",
         4,
         4},
        {"control-home to the text's start",
         "ab\ncd",
         true,
         {Vk(kVkHome, C), Ch('>')},
         ">ab\ncd",
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTeCanvas te;
        // The mode is set before TeBegin and holds through it, which the rows with a line feed in
        // |start| rely on.
        te.SetSeveralLines(c.severalLines);
        te.TeBegin(c.start, 0);
        Press(te, c.keys);
        EXPECT_EQ(std::string(te.Text().c_str()), c.text);
        EXPECT_EQ(te.Caret(), c.caret);
        EXPECT_EQ(te.Anchor(), c.anchor);
    }
}

TEST(TeCanvas, CutCopyAndPasteGoThroughTheClipboard) {
    CAppl appl;  // the scripted back end's clipboard
    CTeCanvas te;
    te.TeBegin("", 0);
    Press(te, Typed(U"Hello \u00E9") +
                  std::vector<sKey>{Vk(kVkLeft), Vk(kVkLeft), Vk(kVkLeft)});
    // The three Lefts passed e-acute, the space and 'o', so the caret stands at byte 4. Two
    // Shift-Lefts select bytes 2 to 4, the "ll" that Control-X moves to the clipboard.
    Press(te, {Vk(kVkLeft, kModShift), Vk(kVkLeft, kModShift), Vk('X', kModControl)});
    EXPECT_EQ(std::string(te.Text().c_str()), "Heo \xC3\xA9");
    EXPECT_EQ(CPlatform::ClipboardText(), "ll");
    Press(te, {Vk(kVkEnd), Vk('V', kModControl)});
    EXPECT_EQ(std::string(te.Text().c_str()), "Heo \xC3\xA9ll");
    Press(te, {Vk('A', kModControl), Vk('C', kModControl)});
    EXPECT_EQ(CPlatform::ClipboardText(), "Heo \xC3\xA9ll");
    // A paste keeps to the limit and the accepted characters; CR LF is one
    // line feed, and one line takes none.
    CPlatform::SetClipboardText("1\r\n2x345");
    CTeCanvas digits;
    digits.SetAccepted("0123456789");
    digits.TeBegin("", 3);
    // The line break and 'x' are dropped without ending the paste, and 1, 2 and 3 then use up the
    // limit, so 4 and 5 are left out.
    Press(digits, {Vk('V', kModControl)});
    EXPECT_EQ(std::string(digits.Text().c_str()), "123");
    CTeCanvas lines;
    lines.SetSeveralLines(true);
    lines.TeBegin("", 0);
    Press(lines, {Vk('V', kModControl)});
    EXPECT_EQ(std::string(lines.Text().c_str()), "1\n2x345");
}

TEST(TeCanvas, AMaskedFieldShowsBulletsAndLetsNothingOut) {
    CAppl appl;
    // A known text to start from: finding it unchanged later shows that neither Control-C nor
    // Control-X wrote to the clipboard.
    CPlatform::SetClipboardText("before");
    CTeCanvas te;
    te.SetMasked(true);
    te.TeBegin("", 0);
    Press(te, Typed(U"pw\u00E9"));
    EXPECT_EQ(te.Shown(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    // The caret is at byte 4 of the text, after three characters, and a bullet takes 3 bytes,
    // hence 9.
    EXPECT_EQ(te.ShownOffset(te.Caret()), 9u);
    Press(te, {Vk('A', kModControl), Vk('C', kModControl), Vk('X', kModControl)});
    EXPECT_EQ(CPlatform::ClipboardText(), "before");
    EXPECT_EQ(std::string(te.Text().c_str()), "pw\xC3\xA9");
    // Wipe overwrites the storage the text used.
    const char* storage = te.Text().data();
    // Read before Wipe so that the loop below covers the whole buffer, not just the 4 bytes the
    // text filled.
    const std::size_t capacity = te.Text().capacity();
    te.Wipe();
    EXPECT_EQ(te.TeLength(), 0u);
    EXPECT_EQ(te.Text().data(), storage);
    for (std::size_t i = 0; i < capacity; ++i) {
        ASSERT_EQ(storage[i], '\0') << i;
    }
}

TEST(TeCanvas, ATextEditRecordSaysHowTheEditBehaves) {
    // Builds a record: each number goes out highest byte first, so a limit of 16 becomes 00 00 00
    // 10, and the accepted characters follow the 8 bytes. The 3 bytes of "$bad" are too short for
    // those two numbers.
    auto write = [](std::uint32_t options, std::uint32_t limit,
                    const std::string& accepted) {
        std::string d;
        for (std::uint32_t v : {options, limit}) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                d.push_back(char((v >> shift) & 0xFF));
            }
        }
        return d + accepted;
    };
    const std::string bytes = CResContainer::Write({
        {kTeEditResType, 1, "$password", write(CTeCanvas::kTeMasked, 16, "")},
        {kTeEditResType, 2, "$lines", write(CTeCanvas::kTeSeveralLines, 0, "")},
        {kTeEditResType, 3, "$number", write(0, 6, "0123456789.-")},
        {kTeEditResType, 4, "$bad", "abc"},
    });
    const CResourceEnv env(bytes.data(), bytes.size());
    struct Case {
        const char* name;
        long result;
        bool masked;
        bool lines;
        std::size_t limit;
        const char32_t* typed;
        const char* kept;
    } const cases[] = {
        {"$password", 0, true, false, 16, U"secret", "secret"},
        {"$lines", 0, false, true, 0, U"a\rb", "a\nb"},
        {"$number", 0, false, false, 6, U"-12.5e67", "-12.56"},
        {"$bad", kTalmoBadContainer, false, false, 0, U"", ""},
        {"$none", kTalmoNoResource, false, false, 0, U"", ""},
    };
    const CiRect where(10, 20, 30, 120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTeCanvas te;
        EXPECT_EQ(te.TeBegin(env, 0, c.name, &where), c.result);
        // A failed TeBegin is checked by its result alone; the other columns of such a row are
        // fillers.
        if (c.result != 0) {
            continue;
        }
        EXPECT_EQ(te.Masked(), c.masked);
        EXPECT_EQ(te.SeveralLines(), c.lines);
        EXPECT_EQ(te.Limit(), c.limit);
        EXPECT_EQ(te.Location(), where);
        Press(te, Typed(c.typed));
        EXPECT_EQ(te.TeLength(), 0u) << "no keys before TeResume";
        te.TeResume();
        // The same keys again, now taken. For "$number" the 'e' is refused and '6' is the sixth
        // byte, so '7' no longer fits; for "$lines" character 13 without a key code still inserts
        // a line feed.
        Press(te, Typed(c.typed));
        EXPECT_EQ(std::string(te.Text().c_str()), c.kept);
        // Smaller than any of the kept texts with its zero, so TeTextCopy has to grow the block.
        CMemBlock block(2);
        ASSERT_EQ(te.TeTextCopy(block), 0);
        EXPECT_STREQ(static_cast<const char*>(block.Ptr()), c.kept);
    }
}

}  // namespace
