// The resource compiler as a program: good sources become containers that
// read back; bad ones fail with a message naming the fault and leave an
// earlier container in place.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"
#include "testutil/testutil.h"

namespace {

class RescompTest : public ::testing::Test {
  protected:
    // Runs rescomp on |source|; answers its exit status, its messages in
    // errors_.
    int Compile(const std::string& source) {
        testutil::WriteFileBytes(dir_ / "src.json", source);
        const std::string command = std::string("'") + RESCOMP_PATH + "' '" +
                                    (dir_ / "src.json").string() + "' '" + Output() +
                                    "' 2>'" + (dir_ / "errors.txt").string() + "'";
        const int status = std::system(command.c_str());
        errors_ = testutil::ReadFileBytes(dir_ / "errors.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output() const { return (dir_ / "out.dat").string(); }

    testutil::ScratchDir dir_;
    std::string errors_;
};

TEST_F(RescompTest, CompilesTextListsAndRawRecords) {
    ASSERT_EQ(Compile(R"({"records": [
        {"type": "ixtx", "id": 1, "name": "$list", "texts": [[1, "one"], [2, "two"]]},
        {"type": "elem", "id": 9, "hex": "00 ff 10"}]})"),
              0)
        << errors_;
    CResourceEnv env(CFileSp(Output().c_str()));
    ASSERT_TRUE(env.IsValid()) << env.ErrorText();
    CIxText list(env, "$list", 1);
    EXPECT_STREQ(list.Text(), "two");
    ASSERT_NE(env.Find(FourCC_("elem"), 9), nullptr);
    EXPECT_EQ(env.Find(FourCC_("elem"), 9)->data, std::string("\x00\xff\x10", 3));
}

struct sBadSource {
    const char* name;
    const char* source;
    const char* message;  // a part of what rescomp says
};

void PrintTo(const sBadSource& c, std::ostream* out) {
    *out << c.name;
}

class BadSourceTest : public RescompTest,
                      public ::testing::WithParamInterface<sBadSource> {};

TEST_P(BadSourceTest, FailsNamingTheFaultAndKeepsTheEarlierContainer) {
    testutil::WriteFileBytes(Output(), "earlier");
    EXPECT_EQ(Compile(GetParam().source), 1);
    EXPECT_NE(errors_.find(GetParam().message), std::string::npos) << errors_;
    EXPECT_EQ(testutil::ReadFileBytes(Output()), "earlier");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSourceTest,
    ::testing::Values(
        sBadSource{"NotJson", "{\"records\": [", "parse"},
        sBadSource{"NoRecords", "{}", "\"records\""},
        sBadSource{"ShortType", R"({"records": [{"type": "abc", "id": 1, "hex": ""}]})",
                   "four characters"},
        sBadSource{"IdTooLarge",
                   R"({"records": [{"type": "abcd", "id": 4294967296, "hex": ""}]})",
                   "32-bit"},
        sBadSource{
            "NumbersOutOfOrder",
            R"({"records": [{"type": "ixtx", "id": 1, "texts": [[1, "a"], [3, "b"]]}]})",
            "numbered 3"},
        sBadSource{"TextNotAString",
                   R"({"records": [{"type": "ixtx", "id": 1, "texts": [[1, 5]]}]})",
                   "[number, text]"},
        sBadSource{
            "ZeroCharacterInText",
            R"({"records": [{"type": "ixtx", "id": 1, "texts": [[1, "a\u0000"]]}]})",
            "zero character"},
        sBadSource{"OddHex", R"({"records": [{"type": "abcd", "id": 1, "hex": "abc"}]})",
                   "odd"},
        sBadSource{"DuplicateName",
                   R"({"records": [{"type": "abcd", "id": 1, "name": "n", "hex": ""},
                                   {"type": "abcd", "id": 2, "name": "n", "hex": ""}]})",
                   "used twice"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
