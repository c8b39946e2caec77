// The document tests' byte stream is the data-flow layer's own.
#pragma once

#include "model/bytestream_test.h"
