// The renderer's lights by component, four to a vector, as the vertex
// routines light them; kept with the bytes of the light records they came
// from, so that they are packed again only when a light changes.
#pragma once

#include <cstdint>
#include <vector>

using TDraskLightLaneF = float __attribute__((vector_size(16)));
using TDraskLightLaneI = std::int32_t __attribute__((vector_size(16)));

inline constexpr std::uint32_t kDraskLightLanes = 4;
inline constexpr std::uint32_t kDraskLightLaneGroups = 2;

struct TDraskLightLanes {
    // Groups of four lights in use; unused lanes are off.
    std::uint32_t groups = 0;
    TDraskLightLaneF px[kDraskLightLaneGroups], py[kDraskLightLaneGroups],
        pz[kDraskLightLaneGroups];
    TDraskLightLaneF dx[kDraskLightLaneGroups], dy[kDraskLightLaneGroups],
        dz[kDraskLightLaneGroups];
    TDraskLightLaneF diffuse[3][kDraskLightLaneGroups],
        specular[3][kDraskLightLaneGroups];
    TDraskLightLaneI on[kDraskLightLaneGroups], point[kDraskLightLaneGroups];
    TDraskLightLaneI inverseSquare[kDraskLightLaneGroups],
        unattenuated[kDraskLightLaneGroups];
    // False where the lights do not fit the lanes (a spot, or too many).
    bool usable = false;
    // The light records' bytes when packed; empty before the first packing.
    std::vector<unsigned char> source;
};

namespace drask {
// Set: the lights' lanes keep to the vector operations of every target, as
// on processors without AVX2 (the tests compare both ways).
extern bool plainLightLanes;
}  // namespace drask
