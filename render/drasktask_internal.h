// Test seams of the task layer: not for engine callers.
#pragma once

#include <cstdint>

// Makes DraskCurrentTask report |task| (1 is the program's only task).
void DraskSetCurrentTaskForTesting(std::uint32_t task);
// Whether the lock exists, and its use count (-1 with no users).
bool DraskLockExistsForTesting();
std::int32_t DraskLockUseCountForTesting();
