#pragma once
// Where a launch spends its time: with TOLVAN_STARTUP_TRACE set, each step of
// the start-up is written to stderr as "[STARTUP] <step> <microseconds since
// the epoch>", so a benchmark that started the program can line the steps up
// against its own clock. TOLVAN_STARTUP_TRACE=exit also ends the program
// once the first page of the document it was started with is painted.
// Without the variable every call is a test of one flag.

namespace platform {

bool startup_trace_on();
// The program should end after its first page is painted.
bool startup_trace_exits();
void startup_step(const char* step);

}  // namespace platform
