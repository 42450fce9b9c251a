#pragma once
#include <QString>
#include <functional>

namespace sw {

// The window's translation call: the active language's text for an English key.
using Translator = std::function<QString(const QString&)>;

}  // namespace sw
