// The number dialog ("$d8 body"): asks for a whole count. The user clicks
// the number's zone and types; what is typed is taken when the edit ends
// (Return, or a button) and shown when it is 2 to 20, 98 or 99, refused
// with a beep otherwise. "OK__" reads the shown number into Number; the
// dialog opens again with the text it had when it closed.
#pragma once

#include <cstdint>

#include "app/dialogs/modevadialog.h"

class CTeElement;
class CTeCanvas;

class CGetNumberDialog : public CModevaDialog {
  public:
    // The characters the edit takes.
    static constexpr const char* kAccepted = "0123456789";

    explicit CGetNumberDialog(const CElemCreate& creation);
    ~CGetNumberDialog() override;

    static CGetNumberDialog* Instance() { return instance_; }
    // Made with the name and environment of |name|; read on its first run.
    static long CreateFromRes(CGetNumberDialog*& out, CResourceEnv* env,
                              const char* name);

    long FinishCreate(CExObject& parms) override;
    long Prepare() override;
    long Stop(std::uint32_t code) override;
    long Key(CElement*& handled, CPlatformData& data) override;

    // The number the user confirmed last (0 before).
    std::int32_t Number() const { return number_; }
    CTeElement* EditZone() const { return edit_; }
    CTxElement* NumberText() const { return numberText_; }
    CElement* EditionZone() const { return editionZone_; }

    // Whether |text| is a count the dialog accepts; |value| is then it.
    static bool Accepts(const char* text, std::int32_t& value);
    // The zone's press: the edit opens over the zone on the number's text.
    static long ZoneProc(CElement* zone, CElement*& handled, const C2iVector& point,
                         CPlatformData& data);

  protected:
    void EndEdits(bool keep) override;

  private:
    static void NotifyProc(CTeCanvas* canvas, long what, void* user);
    void Commit();

    static CGetNumberDialog* instance_;
    CTeElement* edit_ = nullptr;
    CTxElement* numberText_ = nullptr;
    CElement* editionZone_ = nullptr;
    std::int32_t number_ = 0;
    bool dropping_ = false;
};
