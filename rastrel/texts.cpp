// The image library's texts, strings, callback slot and shared operations.
#include "rastrel/texts.h"

#include <cstring>
#include <string>

#include "platform/talmo/intlsupport.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/utilities.h"

// Keeps one process-wide set of library texts, fills it from the resource file, and builds
// progress labels from it; the idle callback, the time stamp and the aspect fit live here too.
// ReadLibraryTexts resets the set and then reads entry by entry through ReadLibraryText, which
// opens the resource file anew for each entry. The label makers use the prefixes stored in the
// set, so those have to be read first. The setters write into the same set, and a later
// ReadLibraryTexts replaces what they stored.
sLibraryTexts& LibraryTexts() {
    static sLibraryTexts texts;
    return texts;
}

namespace {

// Opens the resource file; answers its status.
long OpenLibraryEnv(CResourceEnv*& env) {
    // Cleared first, so a failing return leaves the caller nothing to delete; on 0 the caller owns
    // the environment and must delete it.
    env = nullptr;
    const CFileSp file = rsutil::LibraryResourceFile();
    if (!rsutil::FileExists(file.Path())) {
        return kTalmoFileNotFound;
    }
    env = new CResourceEnv(file);
    if (env == nullptr) {
        return kTalmoMemory;
    }
    if (!env->IsValid()) {
        // The status is fetched before the delete because the object that answers it is gone
        // afterwards.
        const long status = env->Status();
        delete env;
        env = nullptr;
        return status;
    }
    return 0;
}

void CopyConverted(char* buffer, const char* text, std::size_t length) {
    CIntlSupport::CopyString(buffer, text, length);
    CIntlSupport::ConvertToSys(buffer);
}

void Read(char* buffer, long table, long index, const char* fallback, bool dots = false) {
    ReadLibraryText(buffer, table, index, sLibraryTexts::kBytes, fallback);
    // An empty text stays empty instead of turning into bare dots; "Print" becomes "Print...".
    if (dots && buffer[0] != '\0') {
        rsutil::StrAppend(buffer, "...", sLibraryTexts::kBytes);
    }
}

void MakeLabel(const char* prefix, const char* name, char* buffer, std::size_t length) {
    if (buffer == nullptr || length == 0) {
        return;
    }
    std::string label = std::string(prefix) + name;
    // Measured in bytes before conversion. Exactly 28 still passes; a prefix of 20 with a name of
    // 10 makes 30, so the name gives way to dots.
    if (label.size() > 28) {
        label = std::string(prefix) + "...";
    }
    CopyConverted(buffer, label.c_str(), length);
    CIntlSupport::ConvertFromSys(buffer);
}

}  // namespace

long ReadLibraryText(char* buffer, long table, long index, std::size_t length,
                     const char* fallback) {
    if (buffer == nullptr || length == 0) {
        return kTalmoBadParameter;
    }
    // Written before the file is opened, so each later return leaves either this default or the
    // entry in the buffer.
    CIntlSupport::CopyString(buffer, fallback, length);
    CResourceEnv* env = nullptr;
    const long status = OpenLibraryEnv(env);
    if (status != 0) {
        return status;
    }
    CIxText list(*env, table, -1);
    // The checks run in this order so that SetIndex sees only an index inside the list: with 3
    // entries, 0 to 2 pass and 3 keeps the fallback.
    if (list.IsValid() && index >= 0 &&
        static_cast<unsigned long>(index) < list.entries_ &&
        list.SetIndex(index) == kTalmoNoErr) {
        CopyConverted(buffer, list.Text(), length);
    }
    delete env;
    return 0;
}

long ReadNamedText(char* buffer, const char* name, long index, std::size_t length) {
    if (buffer == nullptr || length == 0) {
        return kTalmoBadParameter;
    }
    // Emptied first, so a resource file that does not open leaves an empty text and not stale
    // bytes.
    buffer[0] = '\0';
    CResourceEnv* env = nullptr;
    const long status = OpenLibraryEnv(env);
    if (status != 0) {
        return status;
    }
    CIxString text("", index, name, *env);
    CopyConverted(buffer, text.Text(), length);
    delete env;
    return 0;
}

long ReadLibraryTexts() {
    sLibraryTexts& t = LibraryTexts();
    // Discards what an earlier read or a setter stored, so application values have to be set after
    // this call.
    t = sLibraryTexts{};
    // Only this first read's status is answered; the others drop theirs. They all open the same
    // file, so a missing file already shows here.
    const long status = ReadLibraryText(t.language, 152, 7, sizeof t.language, "English");
    Read(t.applicationName, 127, 8, "");
    // The signature has 5 bytes, so it is read with its own size; Read would allow kBytes and
    // write past it.
    ReadLibraryText(t.signature, 152, 1, sizeof t.signature, "Velm");
    Read(t.unnamed0, 180, 0, "");
    Read(t.readPrefix, 180, 1, "");
    Read(t.writePrefix, 180, 2, "");
    Read(t.pluginText0, 150, 0, "");
    Read(t.pluginText1, 185, 3, "");
    Read(t.shortcutPrefix, 152, 5, "Shortcut to");
    Read(t.macPath, 151, 12, ":velmos:os:rastrel");
    Read(t.pluginFolderName, 151, 9, "");
    Read(t.defaultImageFolder, 151, 3, "");
    Read(t.defaultFileName, 152, 6, "");
    Read(t.extraCommand, 185, 4, "", true);
    Read(t.acquirePlugins, 188, 0, "", true);
    Read(t.twainSource, 188, 1, "", true);
    Read(t.twainAcquire, 188, 2, "", true);
    Read(t.saveWithDialog, 188, 3, "", true);
    Read(t.exportPlugins, 188, 4, "", true);
    Read(t.pageSetup, 188, 5, "Page Setup", true);
    Read(t.print, 188, 6, "Print", true);
    Read(t.unnamed1, 152, 4, "");
    // Both codes are made from the signature read above, so this has to follow that read.
    t.signatureCode[0] = t.signatureCode[1] = rsutil::TextToCode(t.signature);
    return status;
}

void MakeReadLabel(const CFileSp& location, char* buffer, std::size_t length) {
    MakeLabel(LibraryTexts().readPrefix, location.FileName().c_str(), buffer, length);
}

// A null |text| counts as empty and leaves the bare prefix, since a std::string cannot be built
// from a null pointer.
void MakeReadLabelText(const char* text, char* buffer, std::size_t length) {
    MakeLabel(LibraryTexts().readPrefix, text != nullptr ? text : "", buffer, length);
}

void MakeWriteLabel(const CFileSp& location, char* buffer, std::size_t length) {
    MakeLabel(LibraryTexts().writePrefix, location.FileName().c_str(), buffer, length);
}

std::uint32_t TimeStampOf(const std::tm& utc) {
    // Each part is made unsigned before it is multiplied, so overflow wraps in a defined way. The
    // range spans about 138 such years; a larger stamp means later only within one span.
    return std::uint32_t(utc.tm_sec) + 60u * std::uint32_t(utc.tm_min) +
           3600u * std::uint32_t(utc.tm_hour) + 86400u * std::uint32_t(utc.tm_mday) +
           2592000u * std::uint32_t(utc.tm_mon + 1) +
           31104000u * std::uint32_t(utc.tm_year + 1900);
}

std::uint32_t TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return TimeStampOf(utc);
}

void FitSize(long srcW, long srcH, long boxW, long boxH, long& w, long& h) {
    if (srcW == boxW && srcH == boxH) {
        w = boxW;
        h = boxH;
        return;
    }
    if (boxW == 0 && boxH == 0) {
        w = srcW;
        h = srcH;
        return;
    }
    // Guards the division by srcW below, and returns before the minimum of 1 is applied, so the
    // width stays 0.
    if (srcW == 0 || boxW == 0) {
        w = 0;
        h = boxH;
        return;
    }
    // boxH / boxW >= srcH / srcW, compared without division.
    if (static_cast<long long>(boxH) * srcW >= static_cast<long long>(srcH) * boxW) {
        // The width is the tighter side. 400 x 200 into 100 x 100 compares 40000 with 20000 and
        // gives a height of (20000 + 200) / 400 = 50; adding half the divisor rounds to nearest.
        w = boxW;
        h = static_cast<long>((static_cast<long long>(srcH) * boxW + srcW / 2) / srcW);
    } else {
        w = srcH != 0 ? static_cast<long>(
                            (static_cast<long long>(srcW) * boxH + srcH / 2) / srcH)
                      : boxW;
        h = boxH;
    }
    // Very thin sources can round to nothing: 3 x 1000 into 100 x 100 gives (300 + 500) / 1000 =
    // 0, raised to 1 here.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
}

void CRastrel_Strings::Set_Rastrel_MacPathname_String(const char* text) {
    rsutil::StrCopy(LibraryTexts().macPath, text, sLibraryTexts::kBytes);
}

void CRastrel_Strings::Set_ApplicationName_String(const char* text) {
    rsutil::StrCopy(LibraryTexts().applicationName, text, sLibraryTexts::kBytes);
}

void CRastrel_Strings::Set_Application_Signature(const char* text) {
    rsutil::StrCopy(LibraryTexts().signature, text, sizeof LibraryTexts().signature);
}

namespace {

// Answers a reference to the static pointer, so the setter can assign through the call and the
// readers see the same slot.
void (*&IdleCallbackSlot())() {
    static void (*slot)() = nullptr;
    return slot;
}

}  // namespace

long CRastrel_AppCallbacks::Set_AppCallback(eAppCallback index, void (*fn)()) {
    if (index != kAppCallbackIdle) {
        return 1;
    }
    // Null is accepted and clears the slot, after which CallIdle does nothing.
    IdleCallbackSlot() = fn;
    return 0;
}

long CRastrel_AppCallbacks::Get_AppCallback(eAppCallback index, void (**out)()) {
    if (index != kAppCallbackIdle || out == nullptr) {
        return 1;
    }
    *out = IdleCallbackSlot();
    return 0;
}

void CRastrel_AppCallbacks::CallIdle() {
    void (*idle)() = IdleCallbackSlot();
    if (idle != nullptr) idle();
}
