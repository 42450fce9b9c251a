#pragma once
// The real program left alone on an X display, measured from outside: its share of
// a processor (the utime and stime of all its threads over the interval) and how
// often its threads wake (their voluntary context switches, summed over every
// thread, the ones that ended or began meanwhile included; the involuntary ones, the
// machine's load as much as the program's, beside them). The window
// shows a document of a large case, with the case in its panel; beside it the same
// window with the same account showing a document of no case, and zathura left alone
// with the same PDF where it is installed; and the program with no session, its
// sign-in card waiting in the window.
namespace bench {

// Xvfb is started on a free display unless BENCH_LAUNCH_DISPLAY names one;
// BENCH_IDLE_SECONDS sets the interval (default 60), BENCH_OLD_PROGRAM another build
// of the program measured the same way (e.g. a copy of main's). Skipped, saying why,
// without an X server or the program.
void print_idle_program_figures(int files, int deadlines);

}  // namespace bench
