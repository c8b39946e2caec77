// The text element: one line of text in a font style at a logical origin,
// with a text shadow and glow made from the glyphs and its own opacity. The
// text is a string (owned or lent; it wins) or the current entry of an
// indexed text list. The colour and image passes are drawn first.
//
// Strings the element disposes of live in the object pool; "local" strings
// are copies made there.
#pragma once

#include <cstdint>

#include "platform/talmo/fostyle.h"
#include "platform/talmo/resourceenv.h"
#include "talmoui/imelement.h"
#include "talmoui/talmouiexport.h"

// Declares an element that adds styled text, with its own shadow, glow, opacity and layers, to the
// fill and image passes it inherits. Setters take flags that say whether the replaced object is
// disposed of, which effect caches are dropped and whether the screen is updated. What is drawn
// comes from a string or a list together with a style; without a style and one of the two, the
// text passes do nothing. The accessors hand out the held pointers themselves, so objects changed
// through them have to be reported with TxChanged.
TALMOUI_EXPORT extern const char kCTxElementResType[];

class TALMOUI_EXPORT CTxElement : public CImElement {
  public:
    explicit CTxElement(const CElemCreate& creation);
    ~CTxElement() override;

    static unsigned char Initialize();
    static unsigned char Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    static long CreateFromRes(CTxElement*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CTxElement*& out, CResourceEnv& env, const char* name);
    // The "elem", "coel", "imel" and then "txel" records of the same id or
    // name.
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }

    long Identity() const override;

    // Gives write access to the buffer. For a local string, edits must stay within TxStringBytes,
    // terminator included.
    char* TxString() const { return string_; }
    // The byte size of a local string buffer (0 for a lent string).
    std::size_t TxStringBytes() const { return stringBytes_; }
    CIxText* TxText() const { return text_; }
    CFoStyle* TxStyle() const { return style_; }
    const C2Vector& TxLogicalOrigin() const { return origin_; }
    unsigned long TxLayer() const { return txLayer_; }
    unsigned long TxShadowLayer() const { return txShadowLayer_; }
    unsigned long TxGlowLayer() const { return txGlowLayer_; }
    const CShadowData& TxShadowData() const { return txShadowData_; }
    const CShadowData& TxGlowData() const { return txGlowData_; }
    const CImVector& TxGlowColor() const { return txGlowColor_; }
    // The opacity exactly as set (clamped to 0..1).
    float TxOpacity() const { return txOpacity_; }
    unsigned char TxHasShadow() const { return txHasShadow_; }
    unsigned char TxShadowOnPhysical() const { return txShadowOnPh_; }
    unsigned char TxHasGlow() const { return txHasGlow_; }
    unsigned char TxGlowOnPhysical() const { return txGlowOnPh_; }
    unsigned char TxGlowUseFillColor() const { return txGlowUseFill_; }
    unsigned char TxGlowAuto() const { return txGlowAuto_; }
    unsigned char TxDestructString() const { return destructString_; }
    // Takes effect only in the destructor. Replacing a string while the element lives follows the
    // dispose argument of the setter used.
    long SetTxDestructString(unsigned char v) {
        destructString_ = v;
        return 0;
    }
    // May be null although the shadow is on, as the image is made only when needed. The pointer
    // becomes invalid with the next reset or rebuild.
    CImage* TxShadowCache() const { return txShadow_; }
    CImage* TxGlowCache() const { return txGlow_; }

    // Stores the pointer without copying the text, so the string must outlive its use here.
    // Passing null removes the string and lets the list show again.
    long SetTxString(char* s, unsigned char dispose, unsigned char resetShadow,
                     unsigned char resetGlow, unsigned char update);
    long SetTxLocalString(const char* s, unsigned long minSize, unsigned char dispose,
                          unsigned char resetShadow, unsigned char resetGlow,
                          unsigned char update);
    // Copies entry n of the list into a local string, without changing the list's index. A literal
    // 0 as first argument fits both this overload and the const char* one and does not compile; it
    // needs an explicit unsigned long.
    long SetTxLocalString(unsigned long n, unsigned long minSize, unsigned char dispose,
                          unsigned char resetShadow, unsigned char resetGlow,
                          unsigned char update);
    // Copies the list's current entry. With no list, the buffer holds an empty text, or the string
    // is removed if minSize is 0.
    long SetTxLocalString(unsigned long minSize, unsigned char dispose,
                          unsigned char resetShadow, unsigned char resetGlow,
                          unsigned char update);
    // While a string is set, the new index changes nothing visible unless dropString is given.
    long SetTxTextIndex(unsigned long n, unsigned char dropString,
                        unsigned char disposeString, unsigned char resetShadow,
                        unsigned char resetGlow, unsigned char update);
    long SetTxText(CIxText* list, unsigned char dispose, unsigned char update);
    long SetTxText(CResourceEnv& env, long id, unsigned long index, unsigned char dispose,
                   unsigned char update);
    long SetTxText(CResourceEnv& env, const char* name, unsigned long index,
                   unsigned char dispose, unsigned char update);
    long SetTxStyle(CFoStyle* style, unsigned char dispose, unsigned char resetShadow,
                    unsigned char resetGlow, unsigned char update);
    long SetTxStyle(CResourceEnv& env, long id, unsigned char dispose,
                    unsigned char resetShadow, unsigned char resetGlow,
                    unsigned char update);
    long SetTxStyle(CResourceEnv& env, const char* name, unsigned char dispose,
                    unsigned char resetShadow, unsigned char resetGlow,
                    unsigned char update);
    long SetTxLogicalOrigin(const C2Vector& origin, unsigned char resetShadow,
                            unsigned char resetGlow, unsigned char update);
    long TxChanged(unsigned char resetShadow, unsigned char resetGlow,
                   unsigned char update);
    // Second half of an update: old must be the coverage taken before the change, with the same
    // shadow and glow flags.
    long TxUpdateAfterChange(const CiRect& old, unsigned char shadow, unsigned char glow);
    long InvalidatedTx(unsigned char shadow, unsigned char glow);
    // Not const in effect either: it may build the shadow and glow images in order to measure
    // them.
    long TxCoverage(CiRect& area, unsigned char withShadow, unsigned char withGlow,
                    EClipType clip);
    long ResizeAroundTx(unsigned char setPhDeltas, unsigned char growOnly,
                        unsigned char update, const C2iVector& upperMargin,
                        const C2iVector& lowerMargin);

    long SetTxLayer(unsigned long v, unsigned char update);
    long SetTxHasShadow(unsigned char v, unsigned char update);
    long SetTxShadowData(const CShadowData& d, unsigned char update);
    long SetTxShadowLayer(unsigned long v, unsigned char update);
    long SetTxHasGlow(unsigned char v, unsigned char update);
    long SetTxGlowData(const CShadowData& d, unsigned char update);
    long SetTxGlowColor(const CImVector& c, unsigned char update);
    long SetTxGlowUseFillColor(unsigned char v, unsigned char update);
    long SetTxGlowLayer(unsigned long v, unsigned char update);
    long SetTxGlowAuto(unsigned char v, unsigned char update);
    long SetTxOpacity(float v, unsigned char update);
    long SetTxShadowOnPhysical(unsigned char v, unsigned char update);
    long SetTxGlowOnPhysical(unsigned char v, unsigned char update);
    long ResetTxShadow();
    long ResetTxGlow();

    long Render(unsigned long layer, CImage* target) override;

    // Guards the drawing and effect code, which uses the style without testing it again. A string
    // or list counts even if its text is empty.
    unsigned char TxCanRender() const { return (string_ || text_) && style_ ? 1 : 0; }
    // Tells whether the state allows a glow, without asking if one is switched on: a glow that is
    // not automatic passes in every state. TxGlowing adds the txHasGlow_ test and is the one that
    // decides about drawing.
    unsigned char TxGlowing_() const {
        return !txGlowAuto_ || GlowState_(State0()) ? 1 : 0;
    }
    unsigned char TxGlowing() const { return txHasGlow_ && TxGlowing_() ? 1 : 0; }
    // Picks the fill colour or the text's own glow colour, then lets the base class adapt it to
    // the current state in automatic mode.
    CImVector TxGlowingColor() const {
        return AutoGlowColor_(txGlowUseFill_ ? FillColor() : txGlowColor_, txGlowAuto_,
                              State0());
    }
    // The text drawn: the string, else the list's current entry; null
    // without either.
    const char* TxDrawnText() const;

  protected:
    // Only an opacity of exactly 1 counts as opaque; 0.999 is already see-through.
    unsigned char TxSeeThrough() const { return txOpacity_ < 1.0f ? 1 : 0; }
    long TxBounds(CiRect& area);
    long TxRendering(unsigned long layer, CImage* target);
    // Discards the current image and builds a new one if the shadow is on, so with the shadow off
    // it just frees the cache.
    long TxComputeShadow();
    long TxComputeGlow();
    long TxValidateShadow();
    long TxValidateGlow();
    long TxResetString(unsigned char dispose, unsigned char resetShadow,
                       unsigned char resetGlow);
    long TxResetText(unsigned char dispose, unsigned char resetShadow,
                     unsigned char resetGlow);
    long TxResetStyle(unsigned char dispose, unsigned char resetShadow,
                      unsigned char resetGlow);

  private:
    // Shared by shadow and glow; cache and data refer to the members of the effect concerned, and
    // both are written to.
    long TxComputeEffect(CImage*& cache, CShadowData& data, unsigned char on);
    // A null glowColour selects the shadow operation, any other value the glow in that colour.
    long TxEffectPass(CImage& target, CImage*& cache, CShadowData& data,
                      unsigned char onPhysical, const CImVector* glowColour);
    void DropCaches(unsigned char shadow, unsigned char glow);
    CiRect OldTxCoverage(unsigned char update, unsigned char s, unsigned char g);
    long UpdateTx(unsigned char update, unsigned char s, unsigned char g);
    // Installs a zero-filled local buffer of max(|text| length + 1, |minSize|)
    // bytes holding |text| (null: none).
    long InstallLocal(const char* text, unsigned long minSize, unsigned char dispose,
                      unsigned char resetShadow, unsigned char resetGlow,
                      unsigned char update);

    // Takes precedence over text_ whenever it is not null.
    char* string_ = nullptr;
    // The string the element made from its own record: it frees it, whatever
    // the flags, which govern strings handed in.
    char* madeString_ = nullptr;
    // Non-zero only for buffers made by InstallLocal, so it also tells a local string from a lent
    // one.
    std::size_t stringBytes_ = 0;
    // Deleted by the destructor, as is style_, even if it was passed in by a caller.
    CIxText* text_ = nullptr;
    CFoStyle* style_ = nullptr;
    // Logical position handed to the style for measuring and drawing; the effect images are built
    // around it too.
    C2Vector origin_;
    // Text, shadow and glow all start on layer 1, so by default a single Render call for that
    // layer draws the three together.
    unsigned long txLayer_ = 1;
    // Owned cache, null until built. It depends on text, style, origin and shadow data, but not on
    // opacity or layer.
    CImage* txShadow_ = nullptr;
    CShadowData txShadowData_;
    unsigned long txShadowLayer_ = 1;
    CImage* txGlow_ = nullptr;
    CShadowData txGlowData_;
    CImVector txGlowColor_{0xFFFFFFFFu};
    unsigned long txGlowLayer_ = 1;
    // Separate from the alpha in the style's colour, which it replaces while the text is drawn.
    float txOpacity_ = 1.0f;
    unsigned char txHasShadow_ = 0;
    unsigned char txShadowOnPh_ = 0;
    unsigned char txHasGlow_ = 0;
    unsigned char txGlowOnPh_ = 0;
    unsigned char txGlowUseFill_ = 0;
    unsigned char txGlowAuto_ = 0;
    // Off by default, so a string still set at destruction is disposed of only after
    // SetTxDestructString(1); local strings follow the same flag.
    unsigned char destructString_ = 0;
};
