#pragma once
// What the page images' pool keeps for the next page of the same size, the
// images, fonts and other resources MuPDF keeps decoded, and the heap the C
// library kept after frees: given back to the system when the window goes
// quiet (the next page then costs its page faults and decoding once).
#include <cstddef>

namespace pdf {

size_t spare_raster_bytes();
void release_spare_memory();

}  // namespace pdf
