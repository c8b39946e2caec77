// Defaults of the port interface.
#include "model/port.h"

#include "model/trace.h"

// One static string, built on the first call, backs both default name getters, so the references
// they return stay valid; Print goes through the virtual getters and shows overridden names.
const TRefString& TPort::Unnamed() {
    static const TRefString unnamed("unnamed");
    return unnamed;
}

const TRefString& TPort::GetOutputName(std::uint32_t) const {
    return Unnamed();
}

const TRefString& TPort::GetName() const {
    return Unnamed();
}

// Not const, because GetValue is not.
void TPort::Print(const char* label) {
    DebugPrintf("%s: port %s with %u outputs\n", label, GetName().CharPointer(),
                GetCount());
    for (std::uint32_t i = 0; i < GetCount(); ++i) {
        DebugPrintf("  %s = %g\n", GetOutputName(i).CharPointer(), GetValue(i));
    }
}
