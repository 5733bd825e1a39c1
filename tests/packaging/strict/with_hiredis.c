// SPDX-License-Identifier: Apache-2.0
/*
 * A host file that calls hiredis itself and hands its connection to the
 * library: ipmi_redis.h and hiredis's header in the order HIREDIS_FIRST
 * picks. Built by scripts/integration as C and C++ under the strictest
 * warnings, with hiredis's directories as system ones (the host's choice
 * for a third-party header) and the library's as plain ones: whatever our
 * header declares must hold up under the host's warnings, alone and beside
 * either hiredis.
 */
#ifdef HIREDIS_FIRST
#include <hiredis/hiredis.h>
#include <ipmi_redis.h>
#else
#include <ipmi_redis.h>
#include <hiredis/hiredis.h>
#endif

#include <stddef.h>

int publish_on(const char *socket_path, SensorRecord *record);

int publish_on(const char *socket_path, SensorRecord *record) {
    redisContext *c = redisConnectUnix(socket_path);
    if (c == NULL) return -1;
    int changes = 0, in_progress = 0;
    GetredisConnecton(c, record, 0, NULL, NULL, NULL);
    Power_Metrics(c, 0);
    const int result = getRDBChangeSinceLastBgsave(c, &changes, &in_progress);
    redisFree(c);
    return result;
}
