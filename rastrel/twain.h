// Scanning: CTwain drives a source of the scanning protocol's source manager
// (platform/twain) through one acquisition and delivers its images as memory
// strips into the host image bridge, exactly as an acquire module would.
//
// At most one CTwain exists at a time. Failures record an error number
// (an entry of text table 127) that is shown once, when the object goes:
//   1 the manager refused to open    4 the manager is missing
//   5 closing the source failed      6 a source is already open
//   7 no source                     14 the image format is not supported
//  15 closing the manager failed    16 opening the source failed
//  17 enabling failed               19 disabling failed
//  20 image information unavailable 21 memory set-up unavailable
//  22 bad palette                   23 no memory for the strip buffer
//  24 writing a strip failed        25-29 a strip failed (by condition)
//  30 allocating the image failed   31 not enough memory at start
#pragma once

#include <cstdint>
#include <string>

#include "platform/talmo/mempool.h"
#include "platform/twain/twain.h"
#include "rastrel/pshostbridge.h"
#include "rastrel/rastrelexport.h"

class RASTREL_EXPORT CTwain : public CBaseObject {
  public:
    // |bridge| receives the images (null: none); |sourceName| picks the
    // source by product name (null or empty: the default source).
    CTwain(sImageInfo* bridge, const char* sourceName);
    virtual ~CTwain();
    CTwain(const CTwain&) = delete;
    CTwain& operator=(const CTwain&) = delete;

    virtual bool IsValid() const { return valid_; }
    long GetNumImagesReadIn() const { return imagesRead_; }
    static CTwain* Twain();
    // The whole acquisition; 0 on success, 24 when the user closed the
    // source's dialog before scanning, 1 for a failure before transferring.
    long TWAcquire();
    // The manager's own source selection; a cancel is no error.
    long SelectSource();
    long TWGetDefaultSourceName(char* name);
    bool WaitImage();
    static void IncomingTwainImage(void* data);
    // The pending error number (0 none).
    long PendingError() const { return error_; }

  protected:
    long TWOpenDSM();
    long TWCloseDSM();
    long TWOpenDS();
    long TWCloseDS();
    long TWEnableDS();
    long TWDisableDS();
    long TWGetSourceID();
    long TWHardWiredDS();
    TW_UINT16 CallDSM(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data,
                      bool toSource = true);
    long DropToTargetState(int state);
    long SetSingleCapability(TW_UINT16 cap, TW_UINT16 type, std::int32_t value);
    long GetCurrentCapability(TW_UINT16 cap, std::int32_t& value);
    long MemoryStripTransfer();
    void ProcessTWMessage(TW_UINT16 message);
    bool TWIsDSMOpen() const { return dsmOpen_; }
    bool TWIsDSOpen() const { return dsOpen_; }
    bool TWIsDSEnabled() const { return dsEnabled_; }

  private:
    TW_UINT16 Condition();
    void SetError(long number) {
        if (error_ == 0) error_ = number;
    }
    bool valid_ = false;
    bool dsmOpen_ = false, dsOpen_ = false, dsEnabled_ = false;
    TW_IDENTITY source_{};
    TW_IDENTITY app_{};
    TW_USERINTERFACE ui_{};
    DSMENTRYPROC entry_ = nullptr;
    sImageInfo* bridge_ = nullptr;
    std::string sourceName_;
    std::uint8_t tables_[3][256] = {};
    long error_ = 0;
    long transferred_ = 0;
    bool transferHappened_ = false;
    bool sourceClosed_ = false;
    int passesLeft_ = 20;
    long result_ = 0;
    bool resultRecorded_ = false;
    long imagesRead_ = 0;
};
