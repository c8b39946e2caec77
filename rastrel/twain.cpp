// Scanning through the source manager, and the two library routines the
// plug-in host uses: scan into a bridge, choose the scanner source.
#include "rastrel/twain.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/talmo/platform.h"
#include "rastrel/pshostregistry.h"
#include "rastrel/pshostscan.h"
#include "rastrel/texts.h"
#include "rastrel/utilities.h"

namespace {

// Runs a scanner through the source manager and passes its images to the host bridge. TWAcquire
// opens the manager, picks and opens a source, sets its capabilities, enables it and pumps events
// in WaitImage; the transfer-ready event leads through ProcessTWMessage to MemoryStripTransfer,
// which pushes each strip through the bridge. The flags dsmOpen_, dsOpen_ and dsEnabled_ record
// how far that sequence got, and the close and disable steps undo it in reverse order. Failures
// keep the first error number, which the destructor shows. The pointer below admits one live
// object at a time, and the two library routines wrap such an object for one call.
CTwain* twainInstance = nullptr;

// The texts of table 127 by error number, as shown when the object goes.
std::string TwainText(long number) {
    // The index is the error number, so entries must keep their places: index 14 is the
    // unsupported format, index 24 the failed write. Numbers in use are listed in the header.
    static const char* const kDefaults[32] = {
        "",
        "The scanner manager could not be opened.",
        "",
        "",
        "The scanner manager is not installed.",
        "The scanner could not be closed.",
        "A scanner is already open.",
        "No scanner was found.",
        "",
        "",
        "",
        "",
        "",
        "",
        "The scanner delivers an image format that is not supported.",
        "The scanner manager could not be closed.",
        "The scanner could not be opened.",
        "The scanner could not be started.",
        "",
        "The scanner could not be stopped.",
        "The scanner gave no image information.",
        "The scanner gave no memory set-up.",
        "The scanner's palette is not usable.",
        "There is not enough memory for scanning.",
        "The scanned image could not be written.",
        "Reading from the scanner failed.",
        "Reading from the scanner failed: wrong destination.",
        "Reading from the scanner failed: bad value.",
        "Reading from the scanner failed: operation error.",
        "Reading from the scanner failed: out of sequence.",
        "The scanned image could not be made.",
        "There is not enough memory to start scanning.",
    };
    char text[256];
    // A number outside 0 to 31 must not index the array, so it gets an empty text instead.
    const char* fallback = number >= 0 && number < 32 ? kDefaults[number] : "";
    ReadLibraryText(text, 127, number, sizeof text, fallback);
    if (text[0] == '\0') return fallback;
    return text;
}

// Fills a whole TW_STR32. The size comes from the type, so |out| must really have that many bytes.
// Longer text is cut one byte short of the end, which leaves the zero from the memset as
// terminator.
void TwainCopyName(char* out, const std::string& text) {
    std::memset(out, 0, sizeof(TW_STR32));
    std::strncpy(out, text.c_str(), sizeof(TW_STR32) - 1);
}

}  // namespace

// The object counts as valid only once the last line is reached. A second object returns before it
// claims twainInstance, so its destructor leaves the first one's claim alone.
CTwain::CTwain(sImageInfo* bridge, const char* sourceName) {
    if (twainInstance != nullptr) return;  // a second one stays invalid
    twainInstance = this;
    bridge_ = bridge;
    sourceName_ = sourceName != nullptr ? sourceName : "";
    app_.Id = 0;
    app_.Version.MajorNum = 1;
    app_.Version.MinorNum = 6;
    app_.Version.Language = 13;
    app_.Version.Country = 1;
    char text[64];
    ReadLibraryText(text, 127, 8, sizeof text, LibraryTexts().applicationName);
    TwainCopyName(app_.Version.Info, text);
    TwainCopyName(app_.ProductName, text);
    ReadLibraryText(text, 127, 10, sizeof text, "");
    TwainCopyName(app_.Manufacturer, text);
    ReadLibraryText(text, 127, 11, sizeof text, "");
    TwainCopyName(app_.ProductFamily, text);
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 6;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    ui_.ShowUI = 1;
    ui_.ModalUI = 0;
    ui_.hParent = nullptr;
    entry_ = &DSM_Entry;
    if (bridge_ != nullptr) bridge_->Reset();
    valid_ = true;
}

// Takes down what is still open, source before manager. The error is shown after that, so a
// failure while closing can still be reported if no earlier number was recorded.
CTwain::~CTwain() {
    if (twainInstance != this) return;
    if (dsOpen_) DropToTargetState(3);
    if (dsmOpen_) TWCloseDSM();
    if (error_ != 0) CPlatform::NotifyError(TwainText(error_).c_str());
    twainInstance = nullptr;
}

CTwain* CTwain::Twain() {
    return twainInstance;
}

void CTwain::IncomingTwainImage(void*) {
    // The pointer's animation belongs to the window; nothing to keep alive
    // without one.
}

// Every call to the manager goes through here. With |toSource| false the destination is null,
// which addresses the manager itself rather than the opened source.
TW_UINT16 CTwain::CallDSM(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data,
                          bool toSource) {
    if (entry_ == nullptr) return TWRC_FAILURE;
    return entry_(&app_, toSource ? &source_ : nullptr, group, dat, msg, data);
}

// Asks why the last call failed: the source if one is open, otherwise the manager. Call it
// straight after the failure, since another call may replace the condition. If the status cannot
// be read, the general failure code stands in.
TW_UINT16 CTwain::Condition() {
    TW_STATUS status{};
    if (CallDSM(DG_CONTROL, DAT_STATUS, MSG_GET, &status, dsOpen_) != TWRC_SUCCESS) {
        return TWCC_BUMMER;
    }
    return status.ConditionCode;
}

long CTwain::TWOpenDSM() {
    if (dsmOpen_) return 0;
    if (CallDSM(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &ui_.hParent, false) !=
        TWRC_SUCCESS) {
        SetError(1);
        return 1;
    }
    dsmOpen_ = true;
    return 0;
}

// Reading the condition between the two attempts clears it in the manager. After a second failure
// the manager still counts as closed, so the destructor does not try once more.
long CTwain::TWCloseDSM() {
    if (!dsmOpen_) return 0;
    if (CallDSM(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &ui_.hParent, false) !=
        TWRC_SUCCESS) {
        Condition();
        if (CallDSM(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &ui_.hParent, false) !=
            TWRC_SUCCESS) {
            SetError(15);
            dsmOpen_ = false;
            return 15;
        }
    }
    dsmOpen_ = false;
    return 0;
}

// Walks the manager's list of sources until a product name equals sourceName_ exactly, including
// case. A failed call and the end of the list both end the loop and give error 7.
long CTwain::TWHardWiredDS() {
    if (dsOpen_) {
        SetError(6);
        return 6;
    }
    TW_IDENTITY id{};
    TW_UINT16 rc = CallDSM(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id, false);
    while (rc == TWRC_SUCCESS) {
        // One byte longer than the field, so a name that fills all of TW_STR32 is still
        // terminated.
        char name[sizeof(TW_STR32) + 1] = {};
        std::memcpy(name, id.ProductName, sizeof(TW_STR32));
        if (sourceName_ == name) {
            source_ = id;
            return 0;
        }
        rc = CallDSM(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id, false);
    }
    SetError(7);
    return 7;
}

// Fills source_, which TWOpenDS then opens; it must therefore succeed first.
long CTwain::TWGetSourceID() {
    if (!sourceName_.empty()) return TWHardWiredDS();
    if (dsOpen_) {
        SetError(6);
        return 6;
    }
    TW_IDENTITY id{};
    if (CallDSM(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id, false) != TWRC_SUCCESS) {
        SetError(7);
        return 7;
    }
    source_ = id;
    return 0;
}

long CTwain::TWOpenDS() {
    if (CallDSM(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_, false) != TWRC_SUCCESS) {
        // By the protocol, an operation error means the source has already told the user, so no
        // number is recorded and no second message appears. The caller still gets 16. dsOpen_ is
        // false here, so the condition comes from the manager.
        if (Condition() != TWCC_OPERATIONERROR) SetError(16);
        return 16;
    }
    dsOpen_ = true;
    return 0;
}

// On failure dsOpen_ stays set, so the destructor makes another attempt.
long CTwain::TWCloseDS() {
    if (!dsOpen_) return 0;
    if (CallDSM(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_, false) != TWRC_SUCCESS) {
        SetError(5);
        return 5;
    }
    dsOpen_ = false;
    return 0;
}

long CTwain::TWEnableDS() {
    if (CallDSM(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui_) != TWRC_SUCCESS) {
        if (Condition() != TWCC_OPERATIONERROR) SetError(17);
        return 17;
    }
    dsEnabled_ = true;
    return 0;
}

// A sequence error means the source is still in a transfer state. DropToTargetState(4) then ends
// the pending transfers, disables the source and leaves it open.
long CTwain::TWDisableDS() {
    if (!dsEnabled_) return 0;
    if (CallDSM(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_) != TWRC_SUCCESS) {
        if (Condition() == TWCC_SEQERROR) return DropToTargetState(4);
        SetError(19);
        return 19;
    }
    dsEnabled_ = false;
    return 0;
}

// Goes down to |state| in the protocol's numbering: 3 manager open, 4 source open, 5 source
// enabled, 6 transfer ready. A target of 4 ends and resets transfers and disables; 3 also closes
// the source. Steps go on after a failure, and a failed close (5) replaces a failed disable (19)
// in the result.
long CTwain::DropToTargetState(int state) {
    long status = 0;
    if (state < 6) {
        TW_PENDINGXFERS pending{};
        // Ending the current transfer comes first, because the reset that discards the remaining
        // images is only allowed between transfers.
        if (dsOpen_) CallDSM(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        if (state < 5 && dsOpen_)
            CallDSM(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    }
    if (state < 5 && dsEnabled_) {
        if (CallDSM(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_) != TWRC_SUCCESS) {
            status = 19;
        }
        // Cleared even when the call failed, so disabling is not tried again.
        dsEnabled_ = false;
    }
    if (state < 4 && dsOpen_ && TWCloseDS() != 0) status = 5;
    return status;
}

// Returns 1 when the source refuses. Records no error, so callers may treat a setting as a mere
// request.
long CTwain::SetSingleCapability(TW_UINT16 cap, TW_UINT16 type, std::int32_t value) {
    if (type > TWTY_BOOL) return 1;
    // One value: its item type, then the value in the type's width.
    std::uint8_t container[6] = {};
    // Bytes 0-1 hold the type and the value starts at byte 2, without padding. The widest value
    // takes 4 bytes, which fills the 6 exactly.
    std::memcpy(container, &type, 2);
    if (type == TWTY_INT8 || type == TWTY_UINT8) {
        container[2] = static_cast<std::uint8_t>(value);
    } else if (type == TWTY_INT32 || type == TWTY_UINT32) {
        std::memcpy(container + 2, &value, 4);
    } else {
        // The 16-bit types and the boolean share this branch. A count of -1 is stored as 0xFFFF.
        const auto v16 = static_cast<std::int16_t>(value);
        std::memcpy(container + 2, &v16, 2);
    }
    TW_CAPABILITY c{cap, TWON_ONEVALUE, container};
    return CallDSM(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c) == TWRC_SUCCESS ? 0 : 1;
}

// Reads the value as 16 bits unsigned. |value| is left untouched on failure, so the caller's
// default survives.
long CTwain::GetCurrentCapability(TW_UINT16 cap, std::int32_t& value) {
    std::uint8_t container[6] = {};
    const TW_UINT16 type = TWTY_UINT16;
    std::memcpy(container, &type, 2);
    TW_CAPABILITY c{cap, TWON_ONEVALUE, container};
    if (CallDSM(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &c) != TWRC_SUCCESS) return 1;
    std::uint16_t v = 0;
    std::memcpy(&v, container + 2, 2);
    value = v;
    return 0;
}

// Transfers one image: describes it to the bridge, builds the lookup tables, allocates, then
// fetches strips until the source reports the end. Returns 0, 24 for a cancel, or another nonzero
// number for a failure. bridge_ must not be null; ProcessTWMessage checks that.
long CTwain::MemoryStripTransfer() {
    TW_IMAGEINFO info{};
    if (CallDSM(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS ||
        info.ImageWidth < 1 || info.ImageLength < 1) {
        SetError(20);
        return 1;
    }
    sImageInfo& b = *bridge_;
    b.width = info.ImageWidth;
    b.height = info.ImageLength;
    // Packs a resolution as 16.16 fixed point: 300 whole and 0 fraction give 300 << 16 = 19660800,
    // and 1 whole with 32768 gives 98304, that is 1.5. A negative whole part becomes 72.
    const auto fixed = [](const TW_FIX32& f) {
        return f.Whole < 0 ? std::int32_t(72 << 16)
                           : (std::int32_t(f.Whole) << 16) | f.Frac;
    };
    b.hRes = fixed(info.XResolution);
    b.vRes = fixed(info.YResolution);
    int samples = info.Planar != 0 ? 1 : info.SamplesPerPixel;
    int depth = info.BitsPerSample[0];
    // Some sources may give the bits of the whole pixel here: three samples with 24 bits each in a
    // 24-bit pixel can only mean 8 bits per sample.
    if (info.Planar == 0 && samples == 3 && depth == 24 && info.BitsPerPixel == 24)
        depth = 8;
    b.depth = depth;
    b.planes = samples;
    b.bitsPerPixel = info.BitsPerPixel;
    b.mode = info.PixelType == TWPT_RGB       ? kRsModeRGB
             : info.PixelType == TWPT_GRAY    ? kRsModeGrey
             : info.PixelType == TWPT_PALETTE ? kRsModeIndexed
                                              : kRsModeBitmap;
    // Static because the bridge receives a pointer to the array and outlives this call.
    static constexpr int kFourSamples[4] = {3, 0, 1, 2};
    static constexpr int kInOrder[4] = {0, 1, 2, 3};
    b.planeList = samples == 4 ? kFourSamples : kInOrder;
    if (b.mode == kRsModeBitmap) {
        std::int32_t flavour = 1;
        const bool read = GetCurrentCapability(ICAP_PIXELFLAVOR, flavour) == 0;
        // Maps the two bitmap values to grey levels. Flavour 0 gives 0 to 0 and 1 to 255; another
        // flavour, or one that could not be read, gives the reverse.
        tables_[0][0] = (!read || flavour != 0) ? 255 : 0;
        tables_[0][1] = (!read || flavour != 0) ? 0 : 255;
    }
    if (!AcceptableImageMode(b.mode, b.depth, b.planes)) {
        SetError(14);
        return 1;
    }
    TW_SETUPMEMXFER setup{};
    if (CallDSM(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) {
        SetError(21);
        return 1;
    }
    if (b.mode == kRsModeIndexed) {
        auto palette = std::make_unique<TW_PALETTE8>();
        if (CallDSM(DG_IMAGE, DAT_PALETTE8, MSG_GET, palette.get()) != TWRC_SUCCESS ||
            palette->NumColors > 256 || palette->PaletteType > 1) {
            SetError(22);
            return 1;
        }
        for (int i = 0; i < palette->NumColors; ++i) {
            const TW_ELEMENT8& c = palette->Colors[i];
            const bool grey = palette->PaletteType == 1;
            // Each colour names its own table position, which need not equal |i|. A grey palette
            // fills only the first channel, so that one is repeated for green and blue.
            tables_[0][c.Index] = c.Channel1;
            tables_[1][c.Index] = grey ? c.Channel1 : c.Channel2;
            tables_[2][c.Index] = grey ? c.Channel1 : c.Channel3;
        }
    }
    for (int t = 0; t < 3; ++t) std::memcpy(b.lut[t], tables_[t], 256);

    std::size_t size = setup.Preferred;
    // Zero and all ones both mean that the source states no size. The minimum is tried next, then
    // a strip of up to 128 rows: 2550 pixels wide with 3 samples gives 128 * 3 * 2550 = 979200
    // bytes.
    if (size == 0 || size == 0xFFFFFFFFu) size = setup.MinBufSize;
    if (size == 0 || size == 0xFFFFFFFFu) {
        size = info.ImageWidth == -1 ? 128 * 1024
                                     : std::size_t(std::min(info.ImageLength, 128)) *
                                           samples * info.ImageWidth;
    }
    // Rounds an odd size up to even: 1001 becomes 1002.
    size += size & 1;
    std::vector<std::uint8_t> buffer;
    try {
        // The extra 512 bytes are not announced to the source, which is told only |size|.
        buffer.assign(size + 512, 0);
    } catch (const std::bad_alloc&) {
        SetError(23);
        return 9;
    }
    // The returns up to here leave without Finish. Once this succeeds, every way out goes through
    // Finish below.
    if (b.Allocate() != 0) {
        SetError(30);
        return 1;
    }
    long result = 0;
    for (;;) {
        TW_IMAGEMEMXFER strip;
        // All ones marks a field as not filled in. This is redone for each strip because the
        // source writes its answers into the same structure.
        std::memset(&strip, 0xFF, sizeof strip);
        // The buffer belongs to this side and is passed as a plain pointer, not a handle.
        strip.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        strip.Memory.Length = static_cast<TW_UINT32>(size);
        strip.Memory.TheMem = buffer.data();
        const TW_UINT16 rc = CallDSM(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        if (rc == TWRC_SUCCESS || (rc == TWRC_XFERDONE && strip.Compression == 0)) {
            // In the order top, left, bottom, right: a strip at row 128 with 128 rows covers 128
            // up to, but not including, 256.
            b.rect = RsRect{std::int32_t(strip.YOffset), std::int32_t(strip.XOffset),
                            std::int32_t(strip.YOffset + strip.Rows),
                            std::int32_t(strip.XOffset + strip.Columns)};
            b.rowBytes = static_cast<long>(strip.BytesPerRow);
            b.planeBytes = info.Planar != 0 ? long(strip.Rows) * b.rowBytes : 1;
            // A 24-bit pixel steps 3 bytes; for a bitmap 1 / 8 is 0, so the step is raised to 1.
            b.colBytes = std::max(1, info.BitsPerPixel / 8);
            b.loPlane = 0;
            b.hiPlane = b.planes - 1;
            b.data = buffer.data();
            // A failed write does not stop the loop: the remaining strips are still fetched, so
            // the source reaches its normal end, and |result| keeps the failure.
            if (strip.Rows > 0 && b.Transfer() != 0 && result == 0) {
                SetError(24);
                result = 1;
            }
            if (rc == TWRC_XFERDONE) break;
            continue;
        }
        // A cancel records no error, so nothing is shown when the object goes.
        if (rc == TWRC_CANCEL) {
            result = 24;
            break;
        }
        switch (Condition()) {
            case TWCC_BADDEST:
                SetError(26);
                break;
            case TWCC_BADVALUE:
                SetError(27);
                break;
            case TWCC_OPERATIONERROR:
                SetError(28);
                break;
            case TWCC_SEQERROR:
                SetError(29);
                break;
            default:
                SetError(25);
                break;
        }
        result = 1;
        break;
    }
    b.Finish(result);
    return result;
}

// Handles the two events that matter: images ready, and the user closing the source's dialog. Both
// set the flags that let WaitImage stop.
void CTwain::ProcessTWMessage(TW_UINT16 message) {
    if (message == MSG_XFERREADY) {
        const bool firstOnly = CRastrel_Options::AcceptFirstImageOnly();
        const bool tempFile = CRastrel_Options::AlwaysSaveImportedToTempFile();
        long status = 0;
        for (;;) {
            void (*idle)() = nullptr;
            if (CRastrel_AppCallbacks::Get_AppCallback(kAppCallbackIdle, &idle) == 0 &&
                idle != nullptr) {
                idle();
            }
            // Counted before the attempt, so a later close request is not taken for a cancel, even
            // if this transfer fails.
            ++transferred_;
            status = bridge_ != nullptr ? MemoryStripTransfer() : 1;
            TW_PENDINGXFERS pending{};
            // Needed after each image, failed ones included. It also reports how many are still
            // waiting; if the count is not filled in it stays 0 and the loop ends.
            CallDSM(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            if (bridge_ != nullptr) {
                char name[sizeof(TW_STR32) + 1] = {};
                std::memcpy(name, source_.ProductName, sizeof(TW_STR32));
                rsutil::StrCopy(bridge_->moduleName, name[0] != '\0' ? name : "TWAIN",
                                sizeof bridge_->moduleName);
                // The bridge moves on after a good image, except when only the first is accepted
                // and no temporary file is wanted.
                if (status == 0 && !(firstOnly && !tempFile))
                    status = bridge_->NextImage();
            }
            if (status != 0 || pending.Count == 0 || firstOnly) {
                // Images still waiting are discarded here, otherwise the source could not leave
                // its transfer state.
                if (pending.Count != 0)
                    CallDSM(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
                break;
            }
        }
        transferHappened_ = true;
        result_ = status;
        resultRecorded_ = true;
        imagesRead_ = bridge_ != nullptr ? bridge_->received + 1 : 0;
        return;
    }
    if (message == MSG_CLOSEDSREQ) {
        // Closing the dialog before any transfer is the user's cancel.
        if (transferred_ == 0) {
            result_ = 24;
            resultRecorded_ = true;
        } else {
            TW_PENDINGXFERS pending{};
            CallDSM(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            CallDSM(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        }
        sourceClosed_ = true;
    }
}

// Polls the source until a result is recorded, the dialog closes or the source is no longer
// enabled. Returns whether no error is pending; the outcome itself is in result_.
bool CTwain::WaitImage() {
    // Passes without any event before the wait counts as abandoned.
    for (long idle = 0; idle < 100000; ++idle) {
        TW_EVENT event{nullptr, MSG_NULL};
        if (!dsOpen_) break;
        if (CallDSM(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT) {
            ProcessTWMessage(event.TWMessage);
            // Each event from the source restarts the count, so only an unbroken run of empty
            // passes ends the wait.
            idle = 0;
        }
        if (resultRecorded_ || sourceClosed_ || !dsEnabled_) break;
        if (transferHappened_ && --passesLeft_ <= 0) break;
    }
    // Leaving without a transfer or a recorded result is treated as a cancel.
    if (!resultRecorded_ && !transferHappened_) {
        result_ = 24;
        resultRecorded_ = true;
    }
    return error_ == 0;
}

// The close calls run after a failure too and do nothing for what was never opened. The return
// value is the recorded result, or 1 if the source never got that far.
long CTwain::TWAcquire() {
    if (!valid_) return 1;
    result_ = 1;
    if (TWOpenDSM() != 0) return 1;
    long status = TWGetSourceID();
    if (status == 0) status = TWOpenDS();
    if (status == 0) {
        // Capabilities are set while the source is open but not yet enabled, as the protocol
        // requires. Refusals are ignored. A transfer count of -1 asks for as many images as the
        // source has.
        SetSingleCapability(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY);
        SetSingleCapability(ICAP_TILES, TWTY_BOOL, 0);
        SetSingleCapability(CAP_XFERCOUNT, TWTY_INT16,
                            CRastrel_Options::AcceptFirstImageOnly() ? 1 : -1);
        status = TWEnableDS();
        if (status == 0) {
            WaitImage();
            TWDisableDS();
        }
    }
    TWCloseDS();
    TWCloseDSM();
    return resultRecorded_ ? result_ : 1;
}

long CTwain::SelectSource() {
    if (!valid_ || dsOpen_ || TWOpenDSM() != 0) return 1;
    TW_IDENTITY id{};
    const TW_UINT16 rc = CallDSM(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id, false);
    TWCloseDSM();
    return rc == TWRC_SUCCESS || rc == TWRC_CANCEL ? 0 : 1;
}

// |name| needs room for a whole TW_STR32 and is not written on failure.
long CTwain::TWGetDefaultSourceName(char* name) {
    if (name == nullptr || !valid_) return 1;
    // Noted before opening, so that a manager the caller already had open stays open.
    const bool opened = !dsmOpen_;
    if (TWOpenDSM() != 0) return 1;
    TW_IDENTITY id{};
    const bool ok =
        CallDSM(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id, false) == TWRC_SUCCESS;
    if (ok) {
        std::memcpy(name, id.ProductName, sizeof(TW_STR32));
        name[sizeof(TW_STR32) - 1] = '\0';
    }
    if (opened) TWCloseDSM();
    return ok ? 0 : 1;
}

long ScanIntoBridge(sImageInfo* bridge, const char* sourceName) {
    long status = 26;
    long images = 0;
    {
        // The inner scope destroys the object before the return, so the source is closed and any
        // error shown by then. An object that is not valid leaves the initial 26.
        CTwain twain(bridge, sourceName);
        if (twain.IsValid()) {
            status = twain.TWAcquire();
            images = twain.GetNumImagesReadIn();
        }
    }
    // The host sees only 0 or 26: a cancel (24), a failure and more than one image all become 26.
    return status == 0 && images <= 1 ? 0 : 26;
}

long ChooseScannerSource() {
    CTwain twain(nullptr, nullptr);
    return twain.IsValid() && twain.SelectSource() == 0 ? 0 : 26;
}
