#pragma once
// Installs the widget-side implementations of the platform seams (message boxes
// and pickers, the reminder chime) for the running program. Call once, after
// the QApplication exists; they stay installed until the process ends.
namespace views {

void install_desktop_seams();

}  // namespace views
