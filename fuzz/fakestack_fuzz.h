// The address sanitizer's fake stack, made small, for harnesses whose reads
// fail by exceptions or long jumps. Every such exit (and every frame with a
// clean-up on the way out of one) has the sanitizer sweep the fake stack it
// keeps for use-after-return checks, at a cost that grows with that stack:
// by default 1 MiB a frame size, for every thread. Most inputs fail, and the
// sweeps took more time than the reads. 64 KiB a frame size (1024 of the
// smallest frames) is ample for these reads; frames beyond it would go on
// the real stack, unchecked.
//
// Defines the options hook itself: include it from one file of a harness.
#pragma once

extern "C" __attribute__((used, visibility("default"))) const char*
__asan_default_options() {
    return "max_uar_stack_size_log=16";
}
