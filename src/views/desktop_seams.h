#pragma once
// Installs the widget-side implementations of the platform seams (message boxes
// and pickers, the reminder chime) for the running program, and gives a window
// its keys back when a dialog over it closes. Call once, after
// the QApplication exists; they stay installed until the process ends.
namespace views {

void install_desktop_seams();

}  // namespace views
