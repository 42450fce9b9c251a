/*
 * Supplies the seam's fallback: one shared Linux probe, built on first use.
 */
#include "platform/cloud_probe.h"

namespace platform {

template <>
CloudProbe& Seam<CloudProbe>::fallback() {
  static LinuxCloudProbe probe;
  return probe;
}

}  // namespace platform
