// The tool bar: six tool buttons that choose the document's interaction
// mode, and two apply buttons that pull the textures from the photographs
// (quickly or finely) and go to navigation mode. It observes the document
// and follows its tool and scene mode. The tool bar's tip text names the
// current tool: its resource tip is a format with one "%s" that receives
// the current button's tip. There is one tool bar at a time.
#pragma once

#include <cstdint>

#include "app/document/talmodocument.h"
#include "platform/vantrel/control.h"

class CModevaDoc;

class CToolBar : public CControl, public CTalmoView {
  public:
    static constexpr int kTools = 6;
    // The longest tip format kept, in bytes.
    static constexpr std::size_t kTipFormatChars = 63;

    explicit CToolBar(const CElemCreate& creation);
    ~CToolBar() override;

    // The tool bar of the record |name| (or |id|) of |env|: 0, 9 out of
    // memory, 13 not valid, or the set-up's error (|out| null then).
    static long Create(CToolBar*& out, CResourceEnv& env, const char* name);
    static long Create(CToolBar*& out, CResourceEnv& env, long id);

    // Finds the buttons and binds their procedures: 14 when one is missing.
    long FinishCreate(CExObject& parms) override;
    // Hints 3, 6 and 7 bring the tools up to date with the document; the
    // error is left in err_ and the answer is always 0.
    long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                std::intptr_t d) override;

    static CToolBar* Instance() { return instance_; }
    // The location the tool bar had when its creation was finished.
    const CiRect& DefaultRect() const { return defaultRect_; }
    int CurrentTool() const { return currentTool_; }
    CControl* ToolButton(int mode) const {
        return mode >= 0 && mode < kTools ? tools_[mode] : nullptr;
    }
    CControl* QuickApply() const { return quickApply_; }
    CControl* QualityApply() const { return qualityApply_; }
    const char* TipFormat() const { return tipFormat_; }
    std::uint32_t LastZoomPress() const { return lastZoomPress_; }

    // What a press of tool button |button| does (ToolButtonProc's work).
    long PressTool(CControl& button);
    // What a press of an apply button does (ApplyButtonProc's work).
    long PressApply(CControl& button);

  private:
    // The tip format filled with the current button's tip, as the tool
    // bar's tip.
    void RefreshTip();
    // The tools as the document has them.
    long Refresh();

    static CToolBar* instance_;
    std::uint32_t lastZoomPress_ = 0;
    CControl* quickApply_ = nullptr;
    CControl* qualityApply_ = nullptr;
    char tipFormat_[kTipFormatChars + 1] = {};
    CControl* tools_[kTools] = {};
    int currentTool_ = 0;
    CiRect defaultRect_;
};

// The tool buttons' procedure: the button's user data 0 becomes the current
// tool and the document's interaction mode; 1 without a document. Two
// presses of the zoom tool within 20 ticks view the scene from the current
// photograph.
long ToolButtonProc(CElement* button, CElement*& handled, const C2iVector& point,
                    CPlatformData& data);
// The apply buttons' procedure: user data 1 extracts quickly, 2 finely,
// then the scene goes to navigation mode and the button's value back to 0.
long ApplyButtonProc(CElement* button, CElement*& handled, const C2iVector& point,
                     CPlatformData& data);
