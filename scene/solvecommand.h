// The full solve command: every free variable of the scene, a fixed number
// of damped least-squares steps, under a progress display the user can
// interrupt.
#pragma once

#include <cstddef>
#include <cstdint>

class TProgressBar;
class TWorldScene;

// Variables a full solve collects at most.
inline constexpr std::uint32_t kFullSolveLimit = 100000;
// The factor of the remaining error the progress shows, per pin.
inline constexpr double kProgressErrorScale = 800.0;

// After one undo snapshot: instantiates every pin, collects the free
// variables and runs up to |steps| controller steps, one progress Step
// each, checking for a cancellation before each. Each step's message is
// engine string 70 with the error times 800 times the pin count, formatted
// " %.1f " (always with a decimal point); the free world camera follows the
// current photograph's camera when the scene is in edit mode, and every step
// notifies kNotifyGeometryChanged. Without pins (or free variables) nothing
// happens beyond the snapshot; without a current photograph the world camera
// stays; after a cancellation the steps made stay.
void SolveSceneWithProgress(TWorldScene& scene, TProgressBar& progress,
                            std::uint32_t steps);

// Room for " %.1f " of any double (309 digits, a sign, ".0", two spaces).
inline constexpr std::size_t kProgressTextBytes = 330;
// The progress text of one step: " %.1f " of |value|, with a decimal point
// whatever the locale; answers |buffer|.
const char* FormatProgressError(double value, char (&buffer)[kProgressTextBytes]);
