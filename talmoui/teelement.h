// The text-edit element: a text element that shows the text of an edit
// (CTeCanvas) while it runs, with the caret blinking on the heartbeat and
// the selection highlighted, and takes the keys the edit uses.
//
// Its option word (from the "teel" record, or set): kTeOptSeveralLines
// (Return inserts a line feed, the lines drawn one under the other),
// kTeOptMasked (a bullet per character) and, in bits 16 to 31, a length
// limit in bytes (0: none).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/talmo/talmovalues.h"
#include "platform/talmo/tecanvas.h"
#include "talmoui/talmouiexport.h"
#include "talmoui/txelement.h"

TALMOUI_EXPORT extern const char kCTeElementResType[];

inline constexpr long kTeElementIdentity = FourCC_("teel");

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
    // The "txel" chain, then the "teel" record, whose options word is
    // applied to the edit.
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }

    long Identity() const override;

    static constexpr unsigned long kTeOptSeveralLines = 0x1;
    static constexpr unsigned long kTeOptMasked = 0x2;
    static constexpr unsigned long TeOptLimit(unsigned long options) {
        return options >> 16;
    }

    unsigned long TeOptions() const { return options_; }
    void SetTeOptions(unsigned long v);
    // 1 when any bit of |mask| is set.
    unsigned char TeOption(unsigned long mask) const { return (options_ & mask) ? 1 : 0; }
    void SetTeOption(unsigned long mask, unsigned char on) {
        SetTeOptions(on ? (options_ | mask) : (options_ & ~mask));
    }

    // The edit: BeginTeEdit starts it on the text shown now (cut to
    // |limit| bytes; 0 for the options' limit), keys change it, and every
    // change is shown.
    CTeCanvas& TeCanvas() { return edit_; }
    // What the element's owner hears of the edit, after the element showed
    // the change: the edit's notifications with |user| (the edit's own
    // notification procedure is the element's and stays so).
    void SetEditNotify(CTeCanvas::Notify notify, void* user) {
        ownerNotify_ = std::move(notify);
        ownerUser_ = user;
    }
    long BeginTeEdit(std::size_t limit);
    // Answers whether the edit used the key.
    bool TeKey(const sTalmoEvent& event);
    void EndTeEdit();
    const CTeText& TeText() const { return edit_.Text(); }
    // Whether the caret is drawn now (it blinks while the edit runs).
    bool CaretShown() const { return edit_.Editing() && caretOn_; }
    // The caret's rectangle in local coordinates; empty when none is drawn.
    CiRect CaretArea();

    long Render(unsigned long layer, CImage* target) override;

  protected:
    // Keys go to the edit while it runs.
    long Key_(CElement*& handled, CPlatformData& data) override;
    // Blinks the caret every kBlinkMs.
    long Heartbeat_(const C2iVector& point) override;

  private:
    static constexpr std::uint32_t kBlinkMs = 500;
    void ShowEdit();
    // The x of byte |offset| of the shown line |line| and the line's top.
    C2iVector ShownPoint(const std::string& line, std::size_t offset, long lineIndex);
    long LineHeight() const;
    long DrawLines(CImage& target);
    long DrawLinesIn(CFoStyle& style, const std::string& shown, CImage& target);
    // The text's opacity as an alpha of 0 to 255.
    long TextAlpha() const;
    void RestartBlink();

    unsigned long options_ = 0;
    CTeCanvas::Notify ownerNotify_;
    void* ownerUser_ = nullptr;
    CTeCanvas edit_;
    bool caretOn_ = true;
    std::uint32_t blinkStart_ = 0;
};
