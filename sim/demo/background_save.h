// The demo's background save step: runs the library's BGSAVE against the
// demo's store while a stand-in for the firmware's checksum writer renews
// "/conf/RedisdbChecksum" once the store's dump file has been replaced, so
// the library's checksum wait ends as it would on the BMC; then shows the
// dump file, the checksum change and the touched marker file.
#pragma once

namespace demo {

// False when the store could not be asked for its dump file or the marker
// file was not touched.
bool run_background_save(void (*bgsave)());

}  // namespace demo
