#include "platform/talmo/tecanvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

sTalmoEvent KeyOf(char c, int vkey = 0) {
    sTalmoEvent e;
    e.kind = eTalmoEvent::kKeyDown;
    e.character = static_cast<unsigned char>(c);
    e.vkey = vkey != 0 ? vkey : (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return e;
}

void Type(CTeCanvas* te, const std::string& keys) {
    for (char c : keys) {
        te->Key(KeyOf(c));
    }
}

TEST(TeCanvas, AcceptedCharactersAndTheLimitHold) {
    CTeCanvas te;
    te.SetAccepted("0123456789.");
    te.Begin("1a2", 5);
    EXPECT_EQ(te.Text(), "12");
    Type(&te, "3x.45678");
    EXPECT_EQ(te.Text(), "123.4");
    EXPECT_EQ(te.Length(), 5u);
    te.Key(KeyOf(8, kVkBack));
    EXPECT_EQ(te.Text(), "123.");
    char small[3];
    EXPECT_EQ(te.Copy(small, sizeof small), 2u);
    EXPECT_STREQ(small, "12");
}

TEST(TeCanvas, MaskingShowsOnlyTheMaskButKeepsTheText) {
    CTeCanvas te;
    te.SetMask('*');
    te.Begin("", 0);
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
    te.SetKeyFilter([](CTeCanvas*, sTalmoEvent* e) {
        if (e->character == 'q') {
            return CTeCanvas::kFilterHandled;
        }
        if (e->character >= 'a' && e->character <= 'z') {
            e->character -= 'a' - 'A';
        }
        return CTeCanvas::kFilterPass;
    });
    te.Begin("", 0);
    Type(&te, "aqb");
    EXPECT_EQ(te.Text(), "AB");
    EXPECT_FALSE(te.Key(KeyOf(13, kVkReturn))) << "Return is left to the dialog";
    sTalmoEvent escape = KeyOf(0, kVkEscape);
    EXPECT_FALSE(te.Key(escape));
    te.End();
    EXPECT_FALSE(te.Key(KeyOf('c')));
    te.Resume();
    EXPECT_TRUE(te.Key(KeyOf('c')));
    EXPECT_EQ(heard,
              (std::vector<long>{CTeCanvas::kNotifyChanged, CTeCanvas::kNotifyChanged,
                                 CTeCanvas::kNotifyEnded, CTeCanvas::kNotifyChanged}));
}

TEST(TeCanvas, CharactersBeyondAsciiGoInWholeAndComeOutWhole) {
    CTeCanvas edit;
    edit.Begin("", 5);
    sTalmoEvent key;
    key.kind = eTalmoEvent::kKeyDown;
    for (std::uint32_t ch : {0xE9u, 0x20ACu, 0x1F600u, 0xD800u}) {
        key.character = ch;
        edit.Key(key);
    }
    // e-acute (2 bytes) and the euro sign (3) fill the 5 bytes; the emoji
    // (4) does not fit, a lone surrogate is no character.
    EXPECT_EQ(edit.Text(), "\xC3\xA9\xE2\x82\xAC");
    edit.SetMask('*');
    EXPECT_EQ(edit.Shown(), "**");
    key.character = 8;
    key.vkey = kVkBack;
    edit.Key(key);
    EXPECT_EQ(edit.Text(), "\xC3\xA9");
    edit.Set("ab\xC3\xA9\xE2\x82\xAC");  // cut at 5 bytes: before the euro sign
    EXPECT_EQ(edit.Text(), "ab\xC3\xA9");
    edit.SetAccepted("0123456789");
    key.vkey = 0;
    key.character = 0xE9;
    edit.Key(key);
    EXPECT_EQ(edit.Length(), 4u) << "a list of digits refuses it";
}

}  // namespace
