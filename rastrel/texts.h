// The image library's texts, application strings and callback slot, and the
// small shared operations: progress labels, the time stamp and the aspect
// fit.
//
// Texts live in the library's resource file (rsutil::LibraryResourceFile),
// addressed by (table id, index); index k is the k-th entry (from 0) of the
// indexed text list whose id is the table id. A few are addressed by list
// name ("TurnedOffFeatures"). A missing file or entry leaves the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/talmo/filesp.h"
#include "platform/talmo/mempool.h"
#include "rastrel/rastrelexport.h"

// The start-up texts, read once by ReadLibraryTexts (library start).
struct sLibraryTexts {
    static constexpr std::size_t kBytes = 64;
    char language[kBytes] = "English";
    char applicationName[kBytes] = "";
    char signature[5] = "Velm";
    char unnamed0[kBytes] = "";
    char readPrefix[kBytes] = "";
    char writePrefix[kBytes] = "";
    char pluginText0[kBytes] = "";
    char pluginText1[kBytes] = "";
    char shortcutPrefix[kBytes] = "Shortcut to";
    char macPath[kBytes] = ":velmos:os:rastrel";
    char pluginFolderName[kBytes] = "";
    char defaultImageFolder[kBytes] = "";
    char defaultFileName[kBytes] = "";
    char extraCommand[kBytes] = "";
    char acquirePlugins[kBytes] = "";
    char twainSource[kBytes] = "";
    char twainAcquire[kBytes] = "";
    char saveWithDialog[kBytes] = "";
    char exportPlugins[kBytes] = "";
    char pageSetup[kBytes] = "Page Setup";
    char print[kBytes] = "Print";
    char unnamed1[kBytes] = "";
    // The signature as a creator code (two copies: plug-in host and files).
    std::uint32_t signatureCode[2] = {0, 0};
};

// The library's start-up texts (process-wide, filled at library start).
RASTREL_EXPORT sLibraryTexts& LibraryTexts();

// Copies |fallback| (or the empty text) into |buffer| (|length| bytes), then
// entry |index| of table |table| when the resource file has it (at most
// |length| - 1 bytes, always terminated). Answers -43 without a resource
// file, the environment's status when it does not read, else 0 (also when
// the entry is missing: the default stays).
RASTREL_EXPORT long ReadLibraryText(char* buffer, long table, long index,
                                    std::size_t length, const char* fallback = nullptr);
// The same for entry |index| of the list named |name| (default empty).
RASTREL_EXPORT long ReadNamedText(char* buffer, const char* name, long index,
                                  std::size_t length);
// Fills LibraryTexts() from the resource file, "..." appended to the texts
// of the popups when they are not empty.
RASTREL_EXPORT long ReadLibraryTexts();

// Progress labels: the read (write) prefix followed by the file name of
// |location| or by |text|; a label longer than 28 bytes becomes the prefix
// followed by "...".
RASTREL_EXPORT void MakeReadLabel(const CFileSp& location, char* buffer,
                                  std::size_t length);
RASTREL_EXPORT void MakeReadLabelText(const char* text, char* buffer, std::size_t length);
RASTREL_EXPORT void MakeWriteLabel(const CFileSp& location, char* buffer,
                                   std::size_t length);

// Seconds of the UTC clock as second + 60 minute + 3600 hour + 86400 day +
// 2592000 month + 31104000 year (months of 30 days, years of 360), with
// |month| counted from 1 and |year| in full. Unsigned: the sum wraps.
RASTREL_EXPORT std::uint32_t TimeStamp();
RASTREL_EXPORT std::uint32_t TimeStampOf(const std::tm& utc);

// The size of |srcW| x |srcH| fitted into |boxW| x |boxH| keeping the
// aspect ratio (each side at least 1); equal sizes give the box, a 0 x 0 box
// the source, a source width of 0 gives 0 x |boxH|.
RASTREL_EXPORT void FitSize(long srcW, long srcH, long boxW, long boxH, long& w, long& h);

class RASTREL_EXPORT CRastrel_Strings : public CBaseObject {
  public:
    static void Set_Rastrel_MacPathname_String(const char* text);
    static void Set_ApplicationName_String(const char* text);
    // Replaces the signature text (4 characters); the creator codes keep the
    // value read at start.
    static void Set_Application_Signature(const char* text);
};

enum eAppCallback { kAppCallbackIdle = 0 };

class RASTREL_EXPORT CRastrel_AppCallbacks : public CBaseObject {
  public:
    // 0 for index 0, 1 (nothing stored) for any other index.
    static long Set_AppCallback(eAppCallback index, void (*fn)());
    static long Get_AppCallback(eAppCallback index, void (**out)());
    // Calls the idle callback when one is set.
    static void CallIdle();
};
