// Registers the reader of every primitive kind with the registry of kinds:
// the list of every kind, in one place. The kind table calls it once, when
// it is first used (model/primitives/primitivetypes.h); a second call
// changes nothing.
#pragma once

void RegisterPrimitiveKinds();
