// The framework's integer and float rectangles and vectors; they live with
// the other value types.
#pragma once

#include "platform/talmo/talmovalues.h"
