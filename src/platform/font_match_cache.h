#pragma once
// Qt looks for a font with a character its font lacks (an emoji, a direction
// mark) by asking fontconfig for the best match of each installed family in
// turn, once for every font engine (each size and weight) that meets such a
// character. Each ask scores every installed font; a search that reaches the
// emoji font, last of about 200 families, cost tens of milliseconds, several
// times while the window was built. The answer to such an ask depends on the
// family alone, so the process keeps it: FcFontMatch is answered here for a
// pattern that names one family and nothing else, and the answers for the
// installed families are worked out ahead on threads of their own from the
// program's start, while the window is built. Any other ask goes to fontconfig
// as it is, and so does every ask once fontconfig's configuration was replaced
// (the program adds no fonts of its own at run time: one that did would have
// to drop the kept answers). Where fontconfig is not used every call here does
// nothing.

namespace platform {

// Starts keeping the answers and working them out ahead (once per process).
void start_font_match_cache();
// Stops the threads that work the answers out ahead and waits for them; the
// answers found stay. Called before the application ends, and by tests to
// wait until the work ahead is done.
void stop_font_match_cache(bool finish_first = false);
// How many asks went to fontconfig itself through the kept answers.
long font_matches_asked();

}  // namespace platform
