// The table of procedures the program registered by name. Resource records
// name handler and set-up procedures; they are looked up here and nowhere
// else, so a record can only bind what the program put in the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/talmo/cmfunction.h"
#include "platform/talmo/mempool.h"
#include "talmoui/talmouiexport.h"

// A procedure as the table keeps it; converted back to its own type when
// bound.
using CFragProc = void (*)();

// Symbol type codes of the element handler procedures and of set-up
// procedures.
inline constexpr std::uint32_t kSymButton = 0x655F6275;     // 'e_bu'
inline constexpr std::uint32_t kSymKey = 0x655F6B65;        // 'e_ke'
inline constexpr std::uint32_t kSymPointer = 0x655F706F;    // 'e_po'
inline constexpr std::uint32_t kSymHeartbeat = 0x655F6865;  // 'e_he'
inline constexpr std::uint32_t kSymCustom = 0x655F6375;     // 'e_cu'
inline constexpr std::uint32_t kSymRender = 0x655F726E;     // 'e_rn'
inline constexpr std::uint32_t kSymSetup = 0x655F7375;      // 'e_su'

// The answer of a look-up that finds nothing.
inline constexpr long kFragSymbolNotFound = 26;
// The answer when the program has no procedure table.
inline constexpr long kNoFragmentSystem = 110;

class TALMOUI_EXPORT CFragmentSys {
  public:
    CFragmentSys() = default;
    CFragmentSys(const CFragmentSys&) = delete;
    CFragmentSys& operator=(const CFragmentSys&) = delete;

    // The program's table; null until the program sets one (not owned).
    static CFragmentSys* Current();
    static void SetCurrent(CFragmentSys* sys);

    // Adds |proc| of symbol type |type| under |name| (at most 255 bytes)
    // and |id|; answers 0, or 16 when the type already has that name.
    template <typename F>
    long Register(std::uint32_t type, const char* name, long id, F proc) {
        return Add(type, name, id, reinterpret_cast<CFragProc>(proc));
    }

    // Looks |name| up among the procedures of |type|: 0 and |proc| set, or
    // kFragSymbolNotFound and |proc| null.
    long ResolveFromSRT(const char* name, std::uint32_t type, CFragProc& proc) const;
    long ResolveById(long id, std::uint32_t type, CFragProc& proc) const;

  private:
    struct sEntry {
        std::uint32_t type;
        std::string name;
        long id;
        CFragProc proc;
    };
    long Add(std::uint32_t type, const char* name, long id, CFragProc proc);
    std::vector<sEntry> entries_;
};

// A code-fragment procedure named in a resource: a set-up procedure of the
// program's table, found by its id or name and called with a request.
class TALMOUI_EXPORT CPdProc {
  public:
    // Calls the set-up procedure |id| (|name| null) or |name| with |parms|
    // and answers its answer: kFragSymbolNotFound when the table has none,
    // kNoFragmentSystem without a table.
    static long call_(long id, const char* name, CCFEntryParms& parms);
};
