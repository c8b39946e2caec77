#include "rastrel/mailsender.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/mapi/mapi.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/platform.h"
#include "rastrel/imlink.h"
#include "testutil/testutil.h"

namespace {

// A submission program that records its arguments and the message.
class MailTest : public ::testing::Test {
  protected:
    // The order matters: program_ must name the script before InstallProgram writes it. The
    // notifier keeps a pointer to this fixture, so it must not outlive the test.
    void SetUp() override {
        CImLink::Initialize();
        CFileSp::SetUserDataFolder((dir_ / "user").string());
        std::filesystem::create_directories(dir_ / "user");
        program_ = (dir_ / "sendmail").string();
        InstallProgram(0);
        mapi::SetSubmissionProgram(program_);
        previous_ = CPlatform::SetErrorNotifier([this](const char* text) {
            messages_.push_back(text != nullptr ? text : "");
        });
    }
    // Drivers and address book callbacks capture locals of a test body by reference. Those are
    // gone by now, so the process-wide hooks are cleared before another test can reach them.
    void TearDown() override {
        SetMailDialogDriver(nullptr);
        mapi::SetSubmissionProgram("/usr/sbin/sendmail");
        mapi::SetAddressBookDialog(nullptr);
        CPlatform::SetErrorNotifier(previous_);
        CImLink::Terminate();
        CFileSp::SetUserDataFolder("");
    }
    // The script names its two output files after its own path ($0), which puts them beside the
    // program. A second call overwrites the script, so a test can change the exit code after
    // SetUp. The mode is set explicitly because a freshly written file need not be executable.
    void InstallProgram(int exitCode) {
        testutil::WriteFileBytes(program_,
                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                                 "cat > \"$0.message\"\nexit " +
                                     std::to_string(exitCode) + "\n");
        ::chmod(program_.c_str(), 0755);
    }
    std::string Recorded() { return testutil::ReadFileBytes(program_ + ".message"); }
    // Runs Python's e-mail parser over the recorded message: its headers,
    // each part's type and file name, and the attachment's bytes written
    // beside it.
    std::string Parse() {
        const std::string script = (dir_ / "parse.py").string();
        testutil::WriteFileBytes(
            script,
            "import email, email.header, sys\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
            "print('to', m['To'])\n"
            "print('subject', str(email.header.make_header(email.header.decode_header("
            "m['Subject']))))\n"
            "print('bcc', m['Bcc'])\n"
            "print('type', m.get_content_type())\n"
            "for part in m.walk():\n"
            "    if part.is_multipart(): continue\n"
            "    data = part.get_payload(decode=True)\n"
            "    print('part', part.get_content_type(), part.get_filename())\n"
            "    if part.get_filename():\n"
            "        open(sys.argv[2], 'wb').write(data)\n"
            "    else:\n"
            "        print('text', repr(data.decode('utf-8')))\n");
        const std::string out = (dir_ / "parsed.txt").string();
        // Single quotes keep blanks in the scratch path from splitting the arguments.
        const std::string command = "python3 '" + script + "' '" + program_ +
                                    ".message' '" + (dir_ / "attached.bin").string() +
                                    "' > '" + out + "'";
        // A failure here, such as a missing python3 or no recorded message, is noted without
        // stopping the test; the text comparisons that follow then work on whatever was printed.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return testutil::ReadFileBytes(out);
    }
    // The caller owns the image; the tests put it in a unique_ptr at once.
    CImage* MakeImage() {
        CImage* image = NewFlatImage(8, 6);
        return image;
    }

    testutil::ScratchDir dir_;
    std::string program_;
    // What the user would have been told, in order. Tests check the count as well as the text, so
    // a message reported twice fails too.
    std::vector<std::string> messages_;
    CPlatform::ErrorNotifier previous_;
};

// Checked while compiling: a copy would leave two senders holding the same message_ pointer.
static_assert(!std::is_copy_constructible_v<CMailSender> &&
                  !std::is_copy_assignable_v<CMailSender>,
              "a sender owns its session and message");

TEST_F(MailTest, SendAttachesTheImageAndSubmitsAMimeMessage) {
    std::unique_ptr<CImage> image(MakeImage());
    ASSERT_NE(image, nullptr);
    int shown = 0;
    SetMailDialogDriver([&](sMailForm& form) {
        ++shown;
        form.recipient = "ann@example.com; bob@example.org";
        // The subject carries a line break followed by a header of its own, to show that it cannot
        // start a new header line. The literal is split after \xA7 because the next letter, a, is
        // a hex digit and would be read as part of the escape.
        form.subject =
            "Fa\xC3\xA7"
            "ade\r\nBcc: eve@example.net";
        form.body = "Here it is.\nTwo lines.";
        return sMailForm::kSend;
    });
    CMailImageFileDialog dialog(image.get(), nullptr);
    ASSERT_EQ(dialog.ShowDialog(), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(messages_.empty());
    // -t makes the program take the recipients from the message's headers; -oi keeps a line
    // holding a single dot from ending the input.
    EXPECT_EQ(testutil::ReadFileBytes(program_ + ".args"), "-t\n-oi\n");
    const std::string parsed = Parse();
    EXPECT_NE(parsed.find("to ann@example.com, bob@example.org\n"), std::string::npos)
        << parsed;
    // CR and LF each become a blank, which is why two blanks stand before "Bcc:".
    EXPECT_NE(parsed.find("subject Fa\xC3\xA7"
                          "ade  Bcc: eve@example.net\n"),
              std::string::npos)
        << parsed;
    // The parser prints None for a header that does not exist.
    EXPECT_NE(parsed.find("bcc None\n"), std::string::npos)
        << "no header of the user's own";
    EXPECT_NE(parsed.find("type multipart/mixed\n"), std::string::npos);
    // The body's bare line feed travels as CR LF. Python's repr prints the two as visible escapes,
    // hence the doubled backslashes.
    EXPECT_NE(parsed.find("text 'Here it is.\\r\\nTwo lines.'"), std::string::npos)
        << parsed;
    EXPECT_NE(parsed.find("part image/jpeg Vaskel Image.jpg\n"), std::string::npos)
        << parsed;
    const std::string jpeg = testutil::ReadFileBytes(dir_ / "attached.bin");
    // Fatal on purpose: the substr calls below need enough bytes to cut from. FF D8 opens a JPEG
    // stream and FF D9 closes it, so the two checks together catch a truncated attachment.
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "user" / "Vaskel Image.jpg"))
        << "the attachment file goes once attached";
}

TEST_F(MailTest, WithoutASubmissionProgramMailIsUnavailable) {
    mapi::SetSubmissionProgram((dir_ / "missing").string());
    bool shown = false;
    SetMailDialogDriver([&](sMailForm&) {
        shown = true;
        return sMailForm::kSend;
    });
    std::unique_ptr<CImage> image(MakeImage());
    CMailImageFileDialog dialog(image.get(), nullptr);
    EXPECT_EQ(dialog.ShowDialog(), 0) << "ends like a cancel";
    // The sender is found unusable before the form is put up, so the user does not fill it in for
    // nothing.
    EXPECT_FALSE(shown);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("unavailable"), std::string::npos);
    // Made after the message count was checked, since an invalid sender tells the user again.
    CMailSender sender(nullptr);
    EXPECT_FALSE(sender.IsValid());
    EXPECT_EQ(sender.Prepare(), 15);
}

TEST_F(MailTest, AFailingSubmissionIsReported) {
    InstallProgram(75);
    // Subject and body are left as the form arrives; the submission is still attempted, and its
    // nonzero exit gives the 26.
    SetMailDialogDriver([](sMailForm& form) {
        form.recipient = "ann@example.com";
        return sMailForm::kSend;
    });
    std::unique_ptr<CImage> image(MakeImage());
    CMailImageFileDialog dialog(image.get(), nullptr);
    EXPECT_EQ(dialog.ShowDialog(), 26);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "The mail could not be sent.");
}

TEST_F(MailTest, RecipientsSplitAtSemicolonsAndReplaceWhenAsked) {
    CMailSender sender(nullptr);
    ASSERT_TRUE(sender.IsValid());
    ASSERT_EQ(sender.Prepare(), 0);
    char list[256];
    // A prepared message without recipients is refused, and the same sender can still be filled
    // and submitted afterwards.
    EXPECT_EQ(sender.Submit(), 15) << "no recipients yet";
    ASSERT_EQ(sender.AddReceips("old@example.com", false), 0);
    ASSERT_EQ(sender.AddReceips("a@example.com;  b@example.com ;;not an address; c@x.org",
                                true),
              0);
    ASSERT_EQ(sender.GetReceips(list, sizeof list), 0);
    EXPECT_STREQ(list, "a@example.com;b@example.com;c@x.org");
    ASSERT_EQ(sender.AddReceips("d@example.com", false), 0);
    ASSERT_EQ(sender.GetReceips(list, 30), 0);
    EXPECT_STREQ(list, "a@example.com;b@example.com")
        << "cut where the next would not fit";
    // With nothing resolved, even a replacing call leaves the old recipients alone; the To line
    // checked at the end still has all four.
    EXPECT_EQ(sender.AddReceips(" ; ", true), 15);
    EXPECT_EQ(sender.AttachFile(nullptr), 2);
    EXPECT_EQ(sender.AttachFile((dir_ / "none.jpg").string().c_str()), -43);
    testutil::WriteFileBytes(dir_ / "note.txt", "hello");
    ASSERT_EQ(sender.AttachFile((dir_ / "note.txt").string().c_str()), 0);
    // One attachment also proves that the two failed calls before left nothing behind.
    ASSERT_EQ(sender.Message()->Attachments().size(), 1u);
    EXPECT_EQ(sender.Message()->Attachments()[0].fileName, "note.txt");
    EXPECT_NE(sender.Message()->Flags() & mapi::kMsgFlagHasAttach, 0);
    ASSERT_EQ(sender.Submit(), 0);
    EXPECT_TRUE(sender.Submitted());
    EXPECT_NE(
        Recorded().find("To: a@example.com, b@example.com, c@x.org, d@example.com\r\n"),
        std::string::npos);
}

TEST_F(MailTest, TheAddressBookReplacesTheRecipients) {
    CMailSender sender(nullptr);
    ASSERT_EQ(sender.Prepare(), 0);
    ASSERT_EQ(sender.AddReceips("a@example.com", true), 0);
    // Without a dialog set, the answer is that of a user who cancelled.
    EXPECT_EQ(sender.AddressBook(), 24) << "no address book: cancelled";
    std::vector<mapi::sRecipient> seen;
    mapi::SetAddressBookDialog([&](std::vector<mapi::sRecipient>& list,
                                   const std::string&) {
        // Copied before the list is overwritten, to check below that the dialog was offered the
        // current recipients.
        seen = list;
        list = {
            mapi::sRecipient{mapi::kMapiRecipientTo, "Zed", "SMTP", "zed@example.com"},
            mapi::sRecipient{mapi::kMapiRecipientTo, "Bad", "SMTP", "bad\r\n@x"}};
        return true;
    });
    // The accepted list replaces the old one, but its second entry has a line break in the address
    // and is left out of the result.
    ASSERT_EQ(sender.AddressBook(), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].address, "a@example.com");
    char list[64];
    sender.GetReceips(list, sizeof list);
    EXPECT_STREQ(list, "zed@example.com");
}

}  // namespace
