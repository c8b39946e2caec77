// The source manager over the scanner access library: one open source at a
// time, whose scans are read line by line into memory strips.
#include "platform/twain/twain.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The one state behind DSM_Entry and the calls in namespace twain. It moves in steps: open
// (manager), handle (source), enabled (user interface shown), started (scan running). Closing goes
// backwards: a source can't be closed while enabled, nor the manager while a source is open.
struct sDsmState {
    bool open = false;
    std::vector<TW_IDENTITY> sources;
    // Index of the identity the next MSG_GETNEXT hands out; it stays at sources.size() once the
    // list has ended.
    std::size_t next = 0;
    SANE_Handle handle = nullptr;
    bool enabled = false;
    bool started = false;
    // Filled by DsmStart and meaningful while started is true; strip sizes and the image
    // description are worked out from it.
    SANE_Parameters params{};
    double dpi = 72.0;  // read before the scan starts: devices refuse it after
    long rowsRead = 0;
    int pending = 0;
    int perScan = 1;
    int xferCount = -1;
    // The reason for the last failure, kept until DAT_STATUS reads it; a later success doesn't
    // clear it.
    TW_UINT16 condition = TWCC_SUCCESS;
    // One-place mailbox: enabling the source fills it, and the next processed event takes the
    // message out.
    TW_UINT16 message = MSG_NULL;
    twain::UserInterface ui;
    std::string selection;
    std::string chosenDefault;  // the last source the user selected
};

// A function-local static is built on first use, so callers in other translation units don't
// depend on the order of static initialisation.
sDsmState& Dsm() {
    static sDsmState state;
    return state;
}

// Stores the reason and returns the failure code, so that a caller can fail in one return
// statement. The application then fetches the reason through DAT_STATUS.
TW_UINT16 DsmFail(TW_UINT16 condition) {
    Dsm().condition = condition;
    return TWRC_FAILURE;
}

// Zeroes the whole field and copies at most 33 characters, so the 34-byte field ends in a zero
// whatever the length of the text. A null text gives an empty field.
void DsmCopy(char* out, const char* text) {
    std::memset(out, 0, sizeof(TW_STR32));
    if (text != nullptr) std::strncpy(out, text, sizeof(TW_STR32) - 1);
}

TW_UINT16 DsmOpenManager() {
    sDsmState& s = Dsm();
    if (s.open) return DsmFail(TWCC_SEQERROR);
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return DsmFail(TWCC_BUMMER);
    const SANE_Device** list = nullptr;
    s.sources.clear();
    // A failed or empty device listing doesn't stop the manager from opening. It then has no
    // sources: MSG_GETFIRST answers end of list and MSG_GETDEFAULT fails with TWCC_NODS.
    if (sane_get_devices(&list, SANE_TRUE) == SANE_STATUS_GOOD && list != nullptr) {
        for (int i = 0; list[i] != nullptr; ++i) {
            // The library owns the device list and its strings, and they last only until the next
            // listing or sane_exit, so the texts are copied into identities here. Ids count from
            // 1.
            TW_IDENTITY id{};
            id.Id = static_cast<TW_UINT32>(i + 1);
            id.ProtocolMajor = 1;
            id.ProtocolMinor = 6;
            id.SupportedGroups = DG_ALL;
            DsmCopy(id.Manufacturer, list[i]->vendor);
            DsmCopy(id.ProductFamily, list[i]->model);
            DsmCopy(id.ProductName, list[i]->name);
            s.sources.push_back(id);
        }
    }
    s.open = true;
    s.next = 0;
    return TWRC_SUCCESS;
}

TW_UINT16 DsmCloseManager() {
    sDsmState& s = Dsm();
    // sane_exit would invalidate an open handle, so the source has to be closed first. The user's
    // chosen default isn't cleared and applies again when the manager is reopened.
    if (!s.open || s.handle != nullptr) return DsmFail(TWCC_SEQERROR);
    sane_exit();
    s.open = false;
    s.sources.clear();
    return TWRC_SUCCESS;
}

// The pointer returned leads into the sources vector, so it holds only until the list is changed
// or cleared.
const TW_IDENTITY* DsmFind(const char* name) {
    for (const TW_IDENTITY& id : Dsm().sources) {
        if (std::strncmp(id.ProductName, name, sizeof(TW_STR32)) == 0) return &id;
    }
    return nullptr;
}

TW_UINT16 DsmIdentity(TW_UINT16 msg, TW_IDENTITY* id) {
    sDsmState& s = Dsm();
    if (!s.open || id == nullptr) return DsmFail(TWCC_SEQERROR);
    switch (msg) {
        case MSG_GETFIRST:
            // Rewinds and falls into MSG_GETNEXT. With two sources the calls give the first, then
            // the second, then TWRC_ENDOFLIST.
            s.next = 0;
            [[fallthrough]];
        case MSG_GETNEXT:
            if (s.next >= s.sources.size()) return TWRC_ENDOFLIST;
            *id = s.sources[s.next++];
            return TWRC_SUCCESS;
        case MSG_GETDEFAULT: {
            if (s.sources.empty()) return DsmFail(TWCC_NODS);
            // The remembered choice may no longer be among the listed devices; the first source
            // then takes its place.
            const TW_IDENTITY* chosen =
                s.chosenDefault.empty() ? nullptr : DsmFind(s.chosenDefault.c_str());
            *id = chosen != nullptr ? *chosen : s.sources.front();
            return TWRC_SUCCESS;
        }
        case MSG_USERSELECT: {
            const TW_IDENTITY* found =
                s.selection.empty() ? nullptr : DsmFind(s.selection.c_str());
            // An absent selection and a name that isn't listed both count as a cancelled dialog,
            // and the earlier default stays as it was.
            if (found == nullptr) return TWRC_CANCEL;
            *id = *found;
            s.chosenDefault = s.selection;
            return TWRC_SUCCESS;
        }
        case MSG_OPENDS: {
            if (s.handle != nullptr) return DsmFail(4);  // one source at a time
            // The caller's 34 bytes need not hold a terminator; the extra zeroed byte gives the
            // copy one before it is used as a C string.
            char name[sizeof(TW_STR32) + 1] = {};
            std::memcpy(name, id->ProductName, sizeof(TW_STR32));
            const TW_IDENTITY* found = DsmFind(name);
            if (found == nullptr) return DsmFail(TWCC_NODS);
            if (sane_open(name, &s.handle) != SANE_STATUS_GOOD) {
                // Resets the handle on failure, because the other triplets take a non-null handle
                // to mean that a source is open.
                s.handle = nullptr;
                return DsmFail(TWCC_OPERATIONERROR);
            }
            *id = *found;
            // A new source starts without the scan, pending images or transfer count of the one
            // before it.
            s.started = false;
            s.pending = 0;
            s.xferCount = -1;
            return TWRC_SUCCESS;
        }
        case MSG_CLOSEDS:
            if (s.handle == nullptr || s.enabled) return DsmFail(TWCC_SEQERROR);
            // Ends a scan the application left unfinished, such as one closed without MSG_ENDXFER,
            // before the handle goes.
            if (s.started) sane_cancel(s.handle);
            sane_close(s.handle);
            s.handle = nullptr;
            s.started = false;
            return TWRC_SUCCESS;
        default:
            return DsmFail(TWCC_BADVALUE);
    }
}

TW_UINT16 DsmCapability(TW_UINT16 msg, TW_CAPABILITY* cap) {
    sDsmState& s = Dsm();
    if (s.handle == nullptr || cap == nullptr || cap->ConType != TWON_ONEVALUE ||
        cap->hContainer == nullptr) {
        return DsmFail(TWCC_BADVALUE);
    }
    // The container is read as packed bytes: a 2-byte item type, then the value at offset 2.
    // memcpy is used because a 4-byte value there need not be aligned.
    auto* bytes = static_cast<std::uint8_t*>(cap->hContainer);
    TW_UINT16 type = 0;
    std::memcpy(&type, bytes, 2);
    std::int32_t value = 0;
    if (type == TWTY_INT8 || type == TWTY_UINT8) {
        value = type == TWTY_INT8 ? std::int8_t(bytes[2]) : bytes[2];
    } else if (type == TWTY_INT32 || type == TWTY_UINT32) {
        std::memcpy(&value, bytes + 2, 4);
    } else {
        std::int16_t v16 = 0;
        std::memcpy(&v16, bytes + 2, 2);
        // Signedness follows the item type: the bytes FF FF give -1 as TWTY_INT16 and 65535 as
        // TWTY_UINT16. Types not named above, TWTY_BOOL among them, are read as unsigned 16-bit.
        value = type == TWTY_INT16 ? v16 : std::uint16_t(v16);
    }
    if (msg == MSG_GET || msg == MSG_GETCURRENT) {
        if (cap->Cap != ICAP_PIXELFLAVOR) return DsmFail(TWCC_BADCAP);
        // A set bit is black, a clear one white.
        const TW_UINT16 vanilla = 1;
        // Overwrites just the two value bytes; the item type the caller put in the container
        // stays.
        std::memcpy(bytes + 2, &vanilla, 2);
        return TWRC_SUCCESS;
    }
    if (msg != MSG_SET) return DsmFail(TWCC_BADVALUE);
    switch (cap->Cap) {
        case ICAP_XFERMECH:
            return value == TWSX_MEMORY ? TWRC_SUCCESS : DsmFail(TWCC_BADVALUE);
        case CAP_XFERCOUNT:
            // Stored without a range check. DsmPending applies it when it is positive and no
            // greater than the images per scan.
            s.xferCount = value;
            return TWRC_SUCCESS;
        case ICAP_TILES:
            return value == 0 ? TWRC_SUCCESS : DsmFail(TWCC_BADVALUE);
        default:
            return DsmFail(TWCC_BADCAP);
    }
}

double DsmResolution();

// Starts the scan at the first call that needs its parameters, be it image information or memory
// set-up, and does nothing while one is running. After MSG_ENDXFER clears started, the next such
// call scans the next image.
TW_UINT16 DsmStart() {
    sDsmState& s = Dsm();
    if (s.started) return TWRC_SUCCESS;
    s.dpi = DsmResolution();
    if (sane_start(s.handle) != SANE_STATUS_GOOD) return DsmFail(TWCC_OPERATIONERROR);
    // Parameters are exact only after sane_start. Images sent in several frames and those of
    // unknown length (lines is -1) are refused, and a positive line size is needed because
    // DsmMemory divides by it.
    if (sane_get_parameters(s.handle, &s.params) != SANE_STATUS_GOOD ||
        !s.params.last_frame || s.params.bytes_per_line <= 0 || s.params.lines <= 0) {
        sane_cancel(s.handle);
        return DsmFail(TWCC_OPERATIONERROR);
    }
    s.started = true;
    s.rowsRead = 0;
    return TWRC_SUCCESS;
}

// The source's resolution in dots per inch (72 when it has none).
double DsmResolution() {
    sDsmState& s = Dsm();
    // Option 0 holds the number of options, so the search begins at 1; a null descriptor marks the
    // end.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(s.handle, i);
        if (d == nullptr) break;
        if (d->name == nullptr || std::strcmp(d->name, SANE_NAME_SCAN_RESOLUTION) != 0)
            continue;
        SANE_Word value = 0;
        if (sane_control_option(s.handle, i, SANE_ACTION_GET_VALUE, &value, nullptr) !=
            SANE_STATUS_GOOD) {
            break;
        }
        // Fixed-point words carry 16 fraction bits: 6553600 stands for 100.0. An integer option
        // holds the number itself.
        return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(value) : double(value);
    }
    return 72.0;
}

TW_UINT16 DsmImageInfo(TW_IMAGEINFO* info) {
    sDsmState& s = Dsm();
    if (s.handle == nullptr || info == nullptr) return DsmFail(TWCC_SEQERROR);
    if (const TW_UINT16 rc = DsmStart(); rc != TWRC_SUCCESS) return rc;
    *info = TW_IMAGEINFO{};
    const double dpi = s.dpi;
    info->XResolution.Whole = static_cast<TW_INT16>(dpi);
    // Whole and Frac form a 16.16 number: 72.5 dpi becomes Whole 72 and Frac 32768.
    info->XResolution.Frac = static_cast<TW_UINT16>((dpi - double(int(dpi))) * 65536.0);
    info->YResolution = info->XResolution;
    info->ImageWidth = s.params.pixels_per_line;
    info->ImageLength = s.params.lines;
    const bool colour = s.params.format == SANE_FRAME_RGB;
    info->SamplesPerPixel = colour ? 3 : 1;
    for (int i = 0; i < info->SamplesPerPixel; ++i) {
        info->BitsPerSample[i] = static_cast<TW_INT16>(s.params.depth);
    }
    // Depth counts bits per sample, so 8-bit colour gives 24 bits per pixel and 8-bit gray gives
    // 8.
    info->BitsPerPixel = static_cast<TW_INT16>(info->SamplesPerPixel * s.params.depth);
    info->Planar = 0;
    info->PixelType = colour ? TWPT_RGB : (s.params.depth == 1 ? TWPT_BW : TWPT_GRAY);
    info->Compression = 0;
    return TWRC_SUCCESS;
}

// Fills the caller's buffer with as many whole rows as fit or remain. With 100 bytes a line, 50
// lines and a 1600-byte buffer, the calls give 16, 16, 16 and 2 rows, the last with TWRC_XFERDONE.
// The scan must have been started by DsmStart.
TW_UINT16 DsmMemory(TW_IMAGEMEMXFER* strip) {
    sDsmState& s = Dsm();
    if (!s.started || strip == nullptr || strip->Memory.TheMem == nullptr) {
        return DsmFail(TWCC_SEQERROR);
    }
    const long bpl = s.params.bytes_per_line;
    const long rows =
        std::min<long>(strip->Memory.Length / bpl, s.params.lines - s.rowsRead);
    // The buffer can't hold even one line while lines remain. Zero rows after the last line is no
    // error and leads to TWRC_XFERDONE.
    if (rows < 1 && s.rowsRead < s.params.lines) return DsmFail(TWCC_BADVALUE);
    auto* out = static_cast<SANE_Byte*>(strip->Memory.TheMem);
    long got = 0;
    const long want = rows * bpl;
    // sane_read may deliver fewer bytes than asked for, so reading goes on until the strip is full
    // or the frame ends.
    while (got < want) {
        SANE_Int n = 0;
        const SANE_Status st = sane_read(s.handle, out + got, SANE_Int(want - got), &n);
        if (st == SANE_STATUS_CANCELLED) return TWRC_CANCEL;
        if (st == SANE_STATUS_EOF) break;
        if (st != SANE_STATUS_GOOD) return DsmFail(TWCC_OPERATIONERROR);
        got += n;
    }
    strip->Compression = 0;
    strip->BytesPerRow = static_cast<TW_UINT32>(bpl);
    strip->Columns = static_cast<TW_UINT32>(s.params.pixels_per_line);
    strip->Rows = static_cast<TW_UINT32>(got / bpl);
    strip->XOffset = 0;
    // The strip's first row is the count before this strip is added, so rowsRead must be advanced
    // afterwards.
    strip->YOffset = static_cast<TW_UINT32>(s.rowsRead);
    strip->BytesWritten = static_cast<TW_UINT32>(got);
    s.rowsRead += got / bpl;
    // More strips follow only if rows remain and this one came full; a frame that ends early
    // finishes the transfer too.
    if (s.rowsRead < s.params.lines && got == want) return TWRC_SUCCESS;
    // Read on to the end of the frame, so that the device's reader has
    // finished (and freed what it holds) before the scan is ended.
    SANE_Byte rest[256];
    for (SANE_Int n = 0;
         sane_read(s.handle, rest, sizeof rest, &n) == SANE_STATUS_GOOD;) {
    }
    return TWRC_XFERDONE;
}

TW_UINT16 DsmPending(TW_UINT16 msg, TW_PENDINGXFERS* pending) {
    sDsmState& s = Dsm();
    if (s.handle == nullptr || pending == nullptr) return DsmFail(TWCC_SEQERROR);
    if (msg == MSG_ENDXFER) {
        if (s.pending > 0) --s.pending;
        // A transfer count within the images per scan caps what is left. With 5 images and a count
        // of 3, the first MSG_ENDXFER takes pending to 4 and then to 2, the next ones to 1 and 0:
        // three images in all.
        if (s.xferCount > 0 && s.xferCount <= s.perScan) {
            s.pending = std::min(s.pending, s.xferCount - 1);
        }
    } else if (msg == MSG_RESET) {
        s.pending = 0;
    } else if (msg != MSG_GET) {
        return DsmFail(TWCC_BADVALUE);
    }
    // Ending or resetting a transfer ends the running scan, so that DsmStart can begin anew for
    // the next image. MSG_GET just reports the count.
    if (msg != MSG_GET && s.started) {
        sane_cancel(s.handle);
        s.started = false;
    }
    pending->Count = static_cast<TW_UINT16>(s.pending);
    pending->EOJ = 0;
    return TWRC_SUCCESS;
}

}  // namespace

namespace twain {

void SetUserInterface(UserInterface ui) {
    Dsm().ui = std::move(ui);
}
void SetImagesPerScan(int count) {
    // Counts below 1 become 1. The pending count is taken from this when the source is enabled, so
    // a change doesn't alter it for a source already enabled.
    Dsm().perScan = std::max(1, count);
}
int RequestedTransferCount() {
    return Dsm().xferCount;
}
int PendingTransfers() {
    return Dsm().pending;
}
void SetSelection(const char* productName) {
    // A std::string can't be assigned a null pointer, so null becomes the empty selection.
    Dsm().selection = productName != nullptr ? productName : "";
}

}  // namespace twain

TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 group,
                    TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    sDsmState& s = Dsm();
    if (origin == nullptr) return DsmFail(TWCC_BADVALUE);
    if (group == DG_CONTROL && dat == DAT_PARENT) {
        if (msg == MSG_OPENDSM) return DsmOpenManager();
        if (msg == MSG_CLOSEDSM) return DsmCloseManager();
        return DsmFail(TWCC_BADVALUE);
    }
    // Answered before the check for an open manager, so that the reason for a failed open can be
    // read. Reading resets the condition to TWCC_SUCCESS.
    if (group == DG_CONTROL && dat == DAT_STATUS) {
        auto* status = static_cast<TW_STATUS*>(data);
        if (status == nullptr) return TWRC_FAILURE;
        status->ConditionCode = s.condition;
        status->Reserved = 0;
        s.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (!s.open) return DsmFail(TWCC_SEQERROR);
    if (group == DG_CONTROL && dat == DAT_IDENTITY) {
        return DsmIdentity(msg, static_cast<TW_IDENTITY*>(data));
    }
    // Everything else speaks to the open source.
    if (dest == nullptr || s.handle == nullptr) return DsmFail(TWCC_BADDEST);
    if (group == DG_CONTROL) {
        switch (dat) {
            case DAT_CAPABILITY:
                return DsmCapability(msg, static_cast<TW_CAPABILITY*>(data));
            case DAT_USERINTERFACE:
                if (msg == MSG_ENABLEDS) {
                    if (s.enabled) return DsmFail(TWCC_SEQERROR);
                    // Set before the callback runs, so that enabling again from within it is
                    // refused. The callback's answer picks the message the application will
                    // receive and whether images are pending.
                    s.enabled = true;
                    const bool scan = !s.ui || s.ui(dest->ProductName);
                    s.message = scan ? MSG_XFERREADY : MSG_CLOSEDSREQ;
                    s.pending = scan ? s.perScan : 0;
                    return TWRC_SUCCESS;
                }
                if (msg == MSG_DISABLEDS) {
                    if (!s.enabled) return DsmFail(TWCC_SEQERROR);
                    s.enabled = false;
                    // A message that hasn't been collected yet is dropped.
                    s.message = MSG_NULL;
                    return TWRC_SUCCESS;
                }
                return DsmFail(TWCC_BADVALUE);
            case DAT_EVENT: {
                auto* event = static_cast<TW_EVENT*>(data);
                if (event == nullptr || msg != MSG_PROCESSEVENT)
                    return DsmFail(TWCC_BADVALUE);
                // The message is written in both cases, but it is delivered once: the next event
                // reports MSG_NULL with TWRC_NOTDSEVENT.
                event->TWMessage = s.message;
                if (s.message == MSG_NULL) return TWRC_NOTDSEVENT;
                s.message = MSG_NULL;
                return TWRC_DSEVENT;
            }
            case DAT_SETUPMEMXFER: {
                auto* setup = static_cast<TW_SETUPMEMXFER*>(data);
                if (setup == nullptr) return DsmFail(TWCC_BADVALUE);
                if (const TW_UINT16 rc = DsmStart(); rc != TWRC_SUCCESS) return rc;
                // Buffer sizes are whole lines: one at least, 64 at most, 16 preferred. A line of
                // 100 bytes gives 100, 6400 and 1600.
                const auto bpl = static_cast<TW_UINT32>(s.params.bytes_per_line);
                *setup = TW_SETUPMEMXFER{bpl, bpl * 64, bpl * 16};
                return TWRC_SUCCESS;
            }
            case DAT_PENDINGXFERS:
                return DsmPending(msg, static_cast<TW_PENDINGXFERS*>(data));
            default:
                return DsmFail(TWCC_BADVALUE);
        }
    }
    if (group == DG_IMAGE) {
        switch (dat) {
            case DAT_IMAGEINFO:
                return DsmImageInfo(static_cast<TW_IMAGEINFO*>(data));
            case DAT_IMAGEMEMXFER:
                return DsmMemory(static_cast<TW_IMAGEMEMXFER*>(data));
            case DAT_PALETTE8:
                return DsmFail(TWCC_BADCAP);
            default:
                return DsmFail(TWCC_BADVALUE);
        }
    }
    return DsmFail(TWCC_BADVALUE);
}
