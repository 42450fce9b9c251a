#pragma once
// The program's console lines, "[TAG] text" on stderr. Each line is written whole
// and flushed at once, so lines from worker threads never interleave and the last
// one before a crash is not lost. Never throws: it is called from catch blocks and
// from the PDF engine's C callbacks.
#include <QString>

namespace platform {

void log(const char* tag, const QString& text) noexcept;

}  // namespace platform
