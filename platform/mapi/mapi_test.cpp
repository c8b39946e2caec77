/*
 * Checks the messaging layer from address rules through MIME text to submission. Composition is
 * tested on the finished text alone, while submission starts small system programs whose exit
 * status stands for the mailer's answer. The program path is shared by the whole process, so the
 * submission test sets it step by step and puts the default back at the end.
 */
#include "platform/mapi/mapi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MapiAddress, OnlyPlainAddressesPass) {
    struct sCase {
        const char* text;
        bool plain;
    };
    const sCase cases[] = {
        {"ann@example.com", true},
        {"a.b+c@sub.example.org", true},
        {"no-at-sign", false},
        {"@example.com", false},
        {"ann@", false},
        {"ann@example.com\r\nBcc: eve@example.net", false},
        {"Ann <ann@example.com>", false},
        {"ann@example.com, eve@example.net", false},
        {"a@b@c", false},
        {"-oQ/tmp/x@example.com", false},
        {"ann smith@example.com", false},
    };
    for (const sCase& c : cases)
        EXPECT_EQ(mapi::IsPlainAddress(c.text), c.plain) << c.text;
}

TEST(MapiMessage, ComposesOneLineHeadersAndBase64Parts) {
    mapi::CMapiMessage m;
    m.SetSubject("Plan\r\nBcc: eve@example.net");
    m.SetBody("line one\nline two");
    m.ModifyRecipients(
        {mapi::sRecipient{mapi::kMapiRecipientTo, "Ann", "SMTP", "ann@x.org"}}, false);
    m.AddAttachment(
        mapi::sAttachment{"pic\"ture.png", std::string("\x89PNG\r\n\x1a\n", 8), 1, -1});
    const std::string text = m.Compose();
    // The typed break must not start a header line; the text stays inside the subject, with two
    // blanks for CR and LF.
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(text.find("Subject: Plan  Bcc: eve@example.net\r\n"), std::string::npos);
    EXPECT_NE(text.find("To: ann@x.org\r\n"), std::string::npos);
    EXPECT_NE(text.find("Content-Type: image/png; name=\"pic_ture.png\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n\r\niVBORw0KGgo=\r\n"), std::string::npos) << text;
    // The body's LF was made CR LF first, giving 18 bytes and so 24 characters without padding.
    EXPECT_NE(text.find("\r\n\r\nbGluZSBvbmUNCmxpbmUgdHdv\r\n"), std::string::npos)
        << text;
    // The 10 skips the length of the searched text, up to the first character of the boundary.
    const std::size_t b = text.find("boundary=\"") + 10;
    const std::string boundary = text.substr(b, text.find('"', b) - b);
    EXPECT_NE(text.find("--" + boundary + "--\r\n"), std::string::npos);

    mapi::CMapiMessage unicode;
    // The literal is split because "ad" are hex digits and would otherwise be read as part of the
    // \xA7 escape.
    unicode.SetSubject(
        "Fa\xC3\xA7"
        "ade");
    EXPECT_NE(unicode.Compose().find("Subject: =?UTF-8?B?RmHDp2FkZQ==?=\r\n"),
              std::string::npos);
}

TEST(MapiMessage, SubmissionNeedsRecipientsAndAProgram) {
    mapi::SetSubmissionProgram("/nonexistent/sendmail");
    mapi::CMapiMessage m;
    // Both recipients and program are missing here; the recipients are checked first, hence 1.
    EXPECT_EQ(m.Submit(), 1);
    m.ModifyRecipients({mapi::sRecipient{1, "Ann", "SMTP", "ann@x.org"}}, false);
    EXPECT_EQ(m.Submit(), 2);
    EXPECT_FALSE(mapi::Available());
    std::unique_ptr<mapi::CMapiSession> session;
    EXPECT_EQ(mapi::CMapiSession::Logon(session), 2);
    EXPECT_EQ(session, nullptr);
    mapi::SetSubmissionProgram("relative/sendmail");
    EXPECT_FALSE(mapi::Available()) << "only an absolute program path";
    // This program exits with 0 without reading its input, so success rests on the exit status and
    // not on how much was sent.
    mapi::SetSubmissionProgram("/bin/true");
    EXPECT_EQ(m.Submit(), 0);
    EXPECT_TRUE(m.Submitted());
    mapi::SetSubmissionProgram("/bin/false");
    mapi::CMapiMessage failing;
    failing.ModifyRecipients({mapi::sRecipient{1, "Ann", "SMTP", "ann@x.org"}}, false);
    EXPECT_EQ(failing.Submit(), 3);
    mapi::SetSubmissionProgram("/usr/sbin/sendmail");
}

}  // namespace
