#pragma once
// The desktop's appearance as the windows follow it. Qt 6.4 reports no colour
// scheme, and the palette the program installs would only echo its own choice, so
// the answer comes from the appearance seam alone (light when it has none).
bool is_system_dark();
