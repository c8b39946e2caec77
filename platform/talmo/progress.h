// CProgress: a long operation's report of how far it is. The operation
// makes one for its number of steps and advances it; every report goes to
// the progress hooks subscribed with SubscribeToTLCF, which draw a bar and
// may ask the operation to stop (a non-zero answer from Advance).
//
// Hooks are call-function procedures (cmfunction.h), heard in the order they
// subscribed, each with its own entry data, which stays with it between
// events. The parameters of an event: message is the event code (kBegin,
// kAdvance, kMessage, kEnd), parm[0] the reporting CProgress, parm[1] its
// nesting level (0 for the outermost). Every hook hears every event; the
// first non-zero answer is the event's answer.
//
// Progress objects nest: one made while another runs is inner to it. Get
// answers the fraction done of any level.
#pragma once

#include <cstdint>
#include <string>

#include "platform/talmo/cmfunction.h"

class CProgress : public CBaseObject {
  public:
    static constexpr unsigned char kAllowsCancel = 1;
    static constexpr long kBegin = 0;
    static constexpr long kAdvance = 2;
    static constexpr long kMessage = 3;
    static constexpr long kEnd = 7;

    // A run of |range| steps with |message| (null for none); |flags|
    // kAllowsCancel lets hooks cancel it. The hooks hear kBegin.
    CProgress(unsigned long range, const char* message, unsigned char flags);
    // The hooks hear kEnd.
    ~CProgress() override;
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    // Moves |steps| on (never past the range). A non-null |message|
    // replaces the message first (the hooks hear kMessage); then the hooks
    // hear kAdvance. Answers the first non-zero hook answer: the hook asks
    // the operation to stop.
    long Advance(const char* message, unsigned long steps);
    // Replaces the message (null: the empty text); the hooks hear kMessage.
    long SetMessage(const char* message);
    const char* Message() const { return message_.c_str(); }

    unsigned long Range() const { return range_; }
    unsigned long Reached() const { return reached_; }
    bool AllowsCancelling() const { return (flags_ & kAllowsCancel) != 0; }
    // The fraction done, 0 to 1; 0 for a range of 0.
    float Fraction() const;
    // The nesting level: 0 for the outermost.
    long Level() const { return level_; }

    // The fraction done of the progress |level| levels in (0: the
    // outermost); 0 when there is none.
    static float Get(long level);
    // The progress |level| levels in; null when there is none.
    static CProgress* At(long level);
    // How many progress objects run now.
    static long Depth();

    // Subscribes |proc| under |identity| (pointer-sized: an element's
    // address, or a four-character code); a second subscription of one
    // identity replaces the first (its data starts over). 0, or
    // kTalmoBadParameter for a null procedure.
    static long SubscribeToTLCF(std::intptr_t identity, CCFProc proc);
    static long SubscribeToTLCF(const void* identity, CCFProc proc) {
        return SubscribeToTLCF(reinterpret_cast<std::intptr_t>(identity), proc);
    }
    // 0, or kTalmoNoResource when nothing is subscribed under |identity|.
    static long RemoveFromTLCF(std::intptr_t identity);
    static long RemoveFromTLCF(const void* identity) {
        return RemoveFromTLCF(reinterpret_cast<std::intptr_t>(identity));
    }
    static std::size_t HookCount();
    static void RemoveAllHooks();

  private:
    long Notify(long event);

    std::string message_;
    unsigned long range_;
    unsigned long reached_ = 0;
    unsigned char flags_;
    long level_ = 0;
};
