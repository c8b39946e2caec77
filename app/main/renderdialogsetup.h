// The render and animation dialogs in the program: made hidden in the
// modal layer from the dialog file, given the main view, the document's
// scene and the movie maker, and run by the animation panel's settings and
// the render commands. The image editor the texture tool opens is the one
// the preferences keep (the user is asked for it the first time).
#pragma once

#include <cstdint>
#include <functional>

class CElement;
class CModevaApp;
class CResourceEnv;
class TPixels;

// What the animation render dialog asks of the movie maker; until given,
// movies count as unavailable.
struct sMovieMakerHooks {
    // Whether movies can be written.
    std::function<bool()> available;
    // Runs the maker's compression settings with |sample| (a frame of the
    // main view, not kept) as their sample.
    std::function<void(TPixels* sample)> editSettings;
};
// Puts |hooks| in place; answers the ones before.
sMovieMakerHooks SetMovieMakerHooks(sMovieMakerHooks hooks);

// Makes the three dialogs of |file| as children of |layer| and connects
// them and the image editor to |app|; a dialog that cannot be made stays
// out.
void CreateRenderDialogs(CModevaApp& app, CResourceEnv* file, CElement* layer);
// Takes them down again and disconnects them.
void DestroyRenderDialogs(CElement* layer);

// Runs the animation settings dialog over |seconds| and |framesPerSecond|
// (changed on "OK__"); the dialog's answer, 0 without the dialog.
long RunAnimationSettingsDialog(double& seconds, std::int32_t& framesPerSecond);
// Runs the image render dialog in mode 1 (the render command's); on "OK__"
// |width| and |height| are the image's size. The answer, 0 without it.
std::uint32_t RunImageRenderDialog(std::int32_t& width, std::int32_t& height);
// Runs the image render dialog in mode 2 (the floating window's size): on
// "OK__" |width| and |height| are the view's new size. The answer, 0
// without it.
std::uint32_t RunViewSizeDialog(long& width, long& height);
// Runs the animation render dialog; on "OK__" |movie| tells the movie
// module (else numbered still images) and |width| and |height| the frames'
// size. The answer, 0 without it.
std::uint32_t RunAnimationRenderDialog(bool& movie, std::int32_t& width,
                                       std::int32_t& height);
