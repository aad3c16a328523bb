/*
 * Reads the environment on each call; an empty variable counts as unset, so port 2 gives
 * ./LPT2.PRN.
 */
#include "platform/printer_spool.h"

#include <cstdlib>

namespace logsift {

std::string printerSpoolPath(int port) {
  const char* dir = std::getenv("LOGSIFT_SPOOL_DIR");
  std::string base = (dir != nullptr && *dir != '\0') ? dir : ".";
  return base + "/LPT" + std::to_string(port) + ".PRN";
}

}  // namespace logsift
