// A module for the manager's tests that lacks the entry.
extern "C" __attribute__((visibility("default"))) long other_entry_() {
    return 0;
}
