#pragma once
#include "platform/errors.h"

// A compression run stopped because the user asked it to.
class CompressionCancelledError : public RuntimeError {
 public:
  CompressionCancelledError() : RuntimeError(QStringLiteral("PDF compression was cancelled.")) {}
  const char* kind() const noexcept override { return "CompressionCancelledError"; }
};
