// Every primitive kind the scene document can hold, registered with the
// table of kinds so that their records can be read in a fresh process (each
// kind otherwise registers its reader only when one of its primitives is
// first made).
#pragma once

// Registers the readers of every kind; repeated calls do nothing more.
void RegisterPrimitiveKinds();
