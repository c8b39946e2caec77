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

}  // namespace
