// Registers the reader of every primitive kind with the registry of kinds.
// The program calls it once at start-up, before any document is read; a
// second call changes nothing.
#pragma once

void RegisterPrimitiveKinds();
