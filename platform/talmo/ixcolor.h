// Indexed colour lists of resource environments.
//
//   'ixco' data  count    u32      number of colours
//                colours  count times: u32 A<<24 | R<<16 | G<<8 | B
//
// big-endian like every container field; nothing may follow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmovalues.h"

// The record type of indexed colour lists.
inline constexpr std::uint32_t kIxColorResType = FourCC_("ixco");

// A cursor over one colour list of an environment. Not valid when the
// environment has no such list (kTalmoNoResource) or it is malformed
// (kTalmoBadContainer).
class CIxColor : public CBaseObject {
  public:
    // The list named |name| (or with |id|), positioned at |index|; an index
    // beyond the list (as 0xFFFFFFFF) positions it before the first entry.
    CIxColor(const CResourceEnv& env, const char* name, unsigned long index);
    CIxColor(const CResourceEnv& env, long id, unsigned long index);

    // Colour |n|; transparent black beyond the list.
    CImVector Color(unsigned long n) const;
    // The current colour; transparent black when on no entry.
    CImVector Color() const;
    // Moves to entry |n|: kTalmoNoResource (unchanged) beyond the list.
    long SetIndex(unsigned long n);
    long Index() const { return index_; }

    // The data of an 'ixco' record holding |colours|.
    static std::string Write(const std::vector<CImVector>& colours);

    unsigned long entries_ = 0;

  private:
    void Load(const sResRecord* record, unsigned long index);
    std::vector<CImVector> colours_;
    long index_ = -1;
};
