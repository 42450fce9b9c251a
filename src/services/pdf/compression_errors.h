#pragma once
#include "platform/errors.h"

// A compression run stopped because the user asked it to.
class CompressionCancelledError : public RuntimeError {
 public:
  CompressionCancelledError() : RuntimeError(QStringLiteral("PDF compression was cancelled.")) {}
  const char* kind() const noexcept override { return "CompressionCancelledError"; }
};

// What a compression wrote is not a whole copy of the document (cut short,
// unreadable, pages missing); it replaced nothing.
class CompressedOutputError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  const char* kind() const noexcept override { return "CompressedOutputError"; }
};
