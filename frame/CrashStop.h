#pragma once
// The process-wide mark of a crash. The crash handler sets it first of all,
// before its report and its box, without waiting for anything and without a
// call to the UI thread (which may be the one that crashed); the flows' tasks
// count it as a cancel, so that no task goes on to write a boot line or a
// disk after a crash.
namespace crash_stop {

void MarkCrashed();
bool Crashed();
// Tests only: forgets the mark.
void ResetForTests();

}  // namespace crash_stop
