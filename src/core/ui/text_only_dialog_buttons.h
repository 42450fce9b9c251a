#pragma once
// A desktop style gives standard dialog buttons (Yes, Save, Cancel...) icons drawn
// black in either theme: unseen on a dark dialog. Every dialog button is its text.
//
// The application's style says so. Setting a style restyles every widget that
// exists, so the program does it once at its start, before any widget is made;
// each window asks again (a no-op once the style is in place) for a process
// that builds windows without the program's start, as the tests do.
void use_text_only_dialog_buttons();
