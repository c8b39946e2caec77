// The messaging layer: sessions, messages, MIME composition and submission.
#include "platform/mapi/mapi.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

// Handed to posix_spawn so that the submission program inherits this process's environment.
extern char** environ;

namespace mapi {

namespace {

// Settings shared by the whole process, not kept per session. No lock guards them, so set them
// before other threads use the layer.
struct sMapiState {
    std::string program = "/usr/sbin/sendmail";
    ResolveDialog resolve;
    AddressBookDialog addressBook;
};

sMapiState& MapiState() {
    // Built on the first call, so the setters also work while other static objects are still being
    // constructed.
    static sMapiState state;
    return state;
}

// Turns each group of 3 bytes into 4 characters. A short last group is filled with zero bits and
// marked with '=': the single byte "a" (0x61) gives v = 0x610000 and so "YQ==".
std::string Base64(const std::string& bytes, bool wrap) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t line = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        // The cast through uint8_t keeps bytes above 127 from sign-extending over the neighbouring
        // bits.
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (n > 1) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (n > 2) v |= std::uint8_t(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
        line += 4;
        // 76 characters, the longest base64 line MIME allows, come from 57 input bytes.
        if (wrap && line >= 76) {
            out += "\r\n";
            line = 0;
        }
    }
    // Ends a partly filled last line; a full one already has its break. Wrapped output is thus
    // either empty or closed by exactly one CR LF.
    if (wrap && line > 0) out += "\r\n";
    return out;
}

// A header text on one line: breaks become blanks; non-ASCII text is
// encoded as an encoded word.
std::string HeaderText(const std::string& text) {
    std::string clean;
    bool ascii = true;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r' || c == '\n' || u < 32) {
            // Each control character becomes its own blank, so a CR LF pair leaves two.
            clean.push_back(' ');
            continue;
        }
        if (u >= 128) ascii = false;
        clean.push_back(c);
    }
    if (ascii) return clean;
    // Encoded without wrapping, since a break here would split the header line.
    return "=?UTF-8?B?" + Base64(clean, false) + "?=";
}

// A file name fit for a quoted parameter.
std::string ParameterText(const std::string& name) {
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // A quote or backslash would end or escape the quoted value, and a control character could
        // break the line. Bytes from 128 up pass unchanged.
        out.push_back((c == '"' || c == '\\' || u < 32 || u == 127) ? '_' : c);
    }
    return out.empty() ? std::string("attachment") : out;
}

std::string ContentType(const std::string& name) {
    // Takes the text from the last dot on, so "scan.v2.JPG" gives ".jpg" once lowered. Without a
    // dot the extension is empty and the general type at the end applies.
    std::string ext =
        name.substr(name.find_last_of('.') == std::string::npos ? name.size()
                                                                : name.find_last_of('.'));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".bmp") return "image/bmp";
    if (ext == ".tif" || ext == ".tiff") return "image/tiff";
    if (ext == ".gif") return "image/gif";
    return "application/octet-stream";
}

// Lines of |text| ended with CR LF.
std::string CrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // Steps over the LF of a pair so that it isn't counted as a second break.
            // "a\r\nb\rc\n" becomes three lines, each ended by CR LF.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Together with the process id it gives each composed message its own boundary, also when several
// threads compose at once.
std::atomic<unsigned> mapiBoundaryCounter{0};

}  // namespace

bool IsPlainAddress(const std::string& text) {
    const std::size_t at = text.find('@');
    // Needs exactly one '@' with text on both sides, at most 254 characters in all.
    if (at == std::string::npos || at == 0 || at + 1 >= text.size() ||
        text.find('@', at + 1) != std::string::npos || text.size() > 254) {
        return false;
    }
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters and blanks are refused first, so a zero byte never reaches strchr,
        // which would match it to the string's end.
        if (u <= 32 || u >= 127 || std::strchr("<>()[],;:\\\"", c) != nullptr)
            return false;
    }
    // A leading '-' could be read as a command option. The '@' test above ensures there is a first
    // character.
    return text[0] != '-';
}

// |list| must not be this message's own Recipients(): clearing or growing the vector would pull it
// away while it is being read.
void CMapiMessage::ModifyRecipients(const std::vector<sRecipient>& list, bool replace) {
    if (replace) recipients_.clear();
    recipients_.insert(recipients_.end(), list.begin(), list.end());
}

std::string CMapiMessage::Compose() const {
    // The base64 alphabet has no '_', so the boundary can't turn up inside an encoded part.
    const std::string boundary = "=_modeva_" + std::to_string(::getpid()) + "_" +
                                 std::to_string(++mapiBoundaryCounter);
    std::string to;
    for (const sRecipient& r : recipients_) {
        if (!to.empty()) to += ", ";
        // Addresses go in as they are, without display names; it is Submit that checks them, not
        // this method.
        to += r.address;
    }
    std::string m;
    m += "To: " + to + "\r\n";
    m += "Subject: " + HeaderText(subject_) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    m += "\r\n";
    m += "This is a message in MIME format.\r\n";
    m += "--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    // Wrapped base64 ends with CR LF or is empty after the blank line, so the next boundary starts
    // its own line either way.
    m += Base64(CrLf(body_), true);
    for (const sAttachment& a : attachments_) {
        const std::string name = ParameterText(a.fileName);
        m += "--" + boundary + "\r\n";
        m += "Content-Type: " + ContentType(name) + "; name=\"" + name + "\"\r\n";
        m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        m += Base64(a.bytes, true);
    }
    m += "--" + boundary + "--\r\n";
    return m;
}

long CMapiMessage::Submit() {
    if (recipients_.empty()) return 1;
    for (const sRecipient& r : recipients_) {
        // One bad address stops the whole message before anything is started.
        if (!IsPlainAddress(r.address)) return 1;
    }
    if (!Available()) return 2;
    const std::string message = Compose();
    // The program reads the message from a socket, so that its early end
    // gives a write error here instead of a signal.
    int fds[2];
    // Close-on-exec keeps the child from inheriting this side's end; holding it, the child would
    // never see the end of its input.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made on standard input doesn't carry the close-on-exec flag, so it survives the
    // start of the program.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    const std::string& program = SubmissionProgram();
    // The -oi option keeps a line holding a single dot from ending the message.
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-t"),
                    const_cast<char*>("-oi"), nullptr};
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawn returns its error instead of setting errno. A start that fails later, in the
    // child, shows as exit status 127 and is caught below.
    if (spawned != 0) {
        ::close(fds[0]);
        return 3;
    }
    // A send may take only part of the text, so the loop goes on from |at|. Other errors than an
    // interruption just end the writing.
    for (std::size_t at = 0; at < message.size();) {
        const ssize_t n =
            ::send(fds[0], message.data() + at, message.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    // The socket has to be closed before this wait: a program reading to the end of its input
    // would otherwise never finish.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The program's answer decides: one that took the message and ended
    // well delivered it, even when it stopped reading early.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 3;
    submitted_ = true;
    return 0;
}

long CMapiSession::Logon(std::unique_ptr<CMapiSession>& session) {
    // Cleared first, so a failed logon leaves the caller with null and not an older session.
    session.reset();
    if (!Available()) return 2;
    session = std::make_unique<CMapiSession>();
    return 0;
}

CMapiMessage* CMapiSession::CreateOutboxMessage() {
    // The vector holds pointers, so messages already handed out stay where they are as the outbox
    // grows.
    outbox_.push_back(std::make_unique<CMapiMessage>());
    return outbox_.back().get();
}

void CMapiSession::DeleteMessage(CMapiMessage* message) {
    // Matches by address only; a pointer that isn't in the outbox removes nothing. A removed
    // message is destroyed here.
    outbox_.erase(std::remove_if(outbox_.begin(), outbox_.end(),
                                 [&](const auto& m) { return m.get() == message; }),
                  outbox_.end());
}

long CMapiSession::ResolveName(const std::string& name, sRecipient& out, bool allowDialog,
                               const std::string& title) {
    std::string address = name;
    if (!IsPlainAddress(address)) {
        const sMapiState& s = MapiState();
        // The dialog's answer must pass the same address test as typed text. On failure |out| is
        // left untouched.
        if (!allowDialog || !s.resolve || !s.resolve(name, title, address) ||
            !IsPlainAddress(address)) {
            return 1;
        }
    }
    out = sRecipient{kMapiRecipientTo, name, "SMTP", address};
    return 0;
}

long CMapiSession::AddressDialog(std::vector<sRecipient>& recipients,
                                 const std::string& caption) {
    const sMapiState& s = MapiState();
    // The dialog edits a copy, so cancelling leaves the caller's list as it was.
    std::vector<sRecipient> chosen = recipients;
    if (!s.addressBook || !s.addressBook(chosen, caption)) return 24;
    std::vector<sRecipient> kept;
    for (const sRecipient& r : chosen) {
        // Entries without a plain address are dropped silently, so 0 can come with a shorter or
        // even empty list.
        if (IsPlainAddress(r.address)) kept.push_back(r);
    }
    recipients = kept;
    return 0;
}

void SetSubmissionProgram(const std::string& path) {
    MapiState().program = path;
}
const std::string& SubmissionProgram() {
    // Refers to the live setting: a later SetSubmissionProgram changes what the caller sees.
    return MapiState().program;
}
bool Available() {
    const std::string& p = MapiState().program;
    // The path must be absolute because posix_spawn doesn't search PATH.
    return !p.empty() && p[0] == '/' && ::access(p.c_str(), X_OK) == 0;
}
void SetResolveDialog(ResolveDialog dialog) {
    MapiState().resolve = std::move(dialog);
}
void SetAddressBookDialog(AddressBookDialog dialog) {
    MapiState().addressBook = std::move(dialog);
}

}  // namespace mapi
