// The text-edit element: a text element that shows the text of a one-line
// edit while it runs, and carries a word of option bits for whoever reads
// them (nothing here tests them).
#pragma once

#include <cstdint>
#include <string>

#include "platform/talmo/tecanvas.h"
#include "talmoui/talmouiexport.h"
#include "talmoui/txelement.h"

TALMOUI_EXPORT extern const char kCTeElementResType[];

inline constexpr long kTeElementIdentity = 0x7465656C;  // 'teel'

class TALMOUI_EXPORT CTeElement : public CTxElement {
  public:
    explicit CTeElement(const CElemCreate& creation);
    // Hides a valid element first.
    ~CTeElement() override;
    CTeElement(const CTeElement&) = delete;
    CTeElement& operator=(const CTeElement&) = delete;

    static unsigned char Initialize();
    static unsigned char Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    static long CreateFromRes(CTeElement*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CTeElement*& out, CResourceEnv& env, const char* name);
    // The "txel" chain, then the "teel" record, whose options word is not
    // applied.
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }

    long Identity() const override;

    unsigned long TeOptions() const { return options_; }
    void SetTeOptions(unsigned long v) { options_ = v; }
    // 1 when any bit of |mask| is set.
    unsigned char TeOption(unsigned long mask) const { return (options_ & mask) ? 1 : 0; }
    void SetTeOption(unsigned long mask, unsigned char on) {
        options_ = on ? (options_ | mask) : (options_ & ~mask);
    }

    // The edit: Begin starts it on the text shown now (cut to |limit|
    // characters; 0 for none), keys change it, and every change is shown.
    CTeCanvas& TeCanvas() { return edit_; }
    long BeginTeEdit(std::size_t limit);
    // Answers whether the edit used the key.
    bool TeKey(const sTalmoEvent& event) { return edit_.Key(event); }
    void EndTeEdit() { edit_.End(); }
    const std::string& TeText() const { return edit_.Text(); }

  private:
    void ShowEdit();

    unsigned long options_ = 0;
    CTeCanvas edit_;
};
