#pragma once
// MuPDF's store of PDF resources is replaced by our own key rules
// (resource_store.cpp). Only src/pdf includes this header.

namespace pdf::detail {

// Always true; calling it keeps the replacement in the link.
bool resource_store_installed();

}  // namespace pdf::detail
