// SPDX-License-Identifier: Apache-2.0
/*
 * ipmi_redis.h - the exported interface of libipmi_redis.
 *
 * The library publishes the host's IPMI view of the machine (sensors, power
 * and identify state, power supplies, DCMI statistics) into the local Redis
 * store, writes the platform inventory report with its MD5 digest, answers
 * inventory status queries and runs a bounded background save.
 *
 * Ownership: no function takes ownership of a pointer it is given. Functions
 * that receive a store connection never close it. Every function returns
 * normally; none lets an exception out.
 *
 * Paths: every absolute path the library uses (store socket, report files,
 * marker and checksum files) is resolved below $IPMI_REDIS_ROOT when that
 * variable is set and non-empty.
 */
#ifndef IPMI_REDIS_H
#define IPMI_REDIS_H

#include <pthread.h>
#include <stdint.h>

#include "ipmi_redis_host.h"

/* Version of this interface and of the library that implements it; the
 * soname's number is IPMI_REDIS_VERSION_MAJOR. */
#define IPMI_REDIS_VERSION_MAJOR 1
#define IPMI_REDIS_VERSION_MINOR 0
#define IPMI_REDIS_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* Marks what the library exports; everything else in it is hidden. */
#if defined(__GNUC__)
#define IPMI_REDIS_API __attribute__((visibility("default")))
#else
#define IPMI_REDIS_API
#endif

/* The store connection of hiredis (0.14 and 1.x alike), which the host opens
 * and passes in: only ever used through a pointer here, so hiredis's own
 * headers, and whatever warnings they raise under a host's flags, stay out of
 * this one. The prototypes name the structure; the typedef that hiredis also
 * declares is added where repeating it is valid (C11 and C++; before C11 a
 * second typedef would clash with hiredis's, included before or after). */
struct redisContext;
#if !defined(__HIREDIS_H) && (defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L))
typedef struct redisContext redisContext;
#endif

/* One entry of the change-detection tables. */
typedef struct old_data_entry {
    uint8_t sensor_number;   /* sensor last handled here; 0 in a fresh entry */
    uint16_t reading;        /* raw_reading last published; 0xFFFF after Absent */
    uint8_t severity;        /* severity last published; 0xFF after Absent */
    uint8_t published_level; /* 1 Absent published, else state_level at last handling */
} old_data_entry;

#define IPMI_REDIS_OLD_DATA_ENTRIES 512
#define IPMI_REDIS_NAME_LEN 100

/* Results shared by the four inventory functions. */
enum inventory_result {
    INVENTORY_OK = 0,
    INVENTORY_NO_STORE = 2,
    INVENTORY_FILE_OPEN = 3,
    INVENTORY_MUTEX = 4,
    INVENTORY_STATUS_MISSING = 5,
    INVENTORY_STATUS_ERROR = 6,
    INVENTORY_STATUS_OTHER = 7,
    INVENTORY_STATUS_FAILED = 8,
    INVENTORY_CPU = 9,
    INVENTORY_MEMORY = 10,
    INVENTORY_PCIE = 11,
    INVENTORY_STORAGE = 12,
    INVENTORY_LENGTH = 13,
    INVENTORY_OTHER = 14
};

/* ---- Publisher ---------------------------------------------------------- */

/* pthread start routine; arg points to the int32 BMC instance, read once.
 * Never returns. */
IPMI_REDIS_API void *RedisDBTask(void *arg);

/* Publishes one sensor (or, with record NULL, only power, LED and PWM state)
 * on the caller's open connection c. The name lists hold 10, 40 and 2 slots;
 * slots may be NULL, and all three are NULL on the call without a record. */
IPMI_REDIS_API void GetredisConnecton(struct redisContext *c, SensorRecord *record, int bmc_instance,
                       char **cups_sensor_names, char **nm_power_sensor_names,
                       char **nm_temp_sensor_names);

/* Publishes the instance's DCMI minimum, maximum and average power. */
IPMI_REDIS_API void Power_Metrics(struct redisContext *c, int bmc_instance);

/* ---- Inventory (results: enum inventory_result) ------------------------- */

IPMI_REDIS_API int QOR_PDK_CheckInventoryInitializationStatus(void);
IPMI_REDIS_API int QOR_PDK_CheckInventoryDataStatus(void);
/* Writes the report file; result 0 when it was written completely. */
IPMI_REDIS_API int QOR_PDK_parsePlatformInfoToFile(void);
/* digest: caller's buffer of at least 16 bytes, receives the raw MD5. */
IPMI_REDIS_API int QOR_PDK_CalcCurrentPlatformMD5Hash(unsigned char *digest);

/* ---- Persistence -------------------------------------------------------- */

IPMI_REDIS_API void BGSAVE(void);
/* 0 when both values were read from "info persistence", -1 otherwise. */
IPMI_REDIS_API int getRDBChangeSinceLastBgsave(struct redisContext *c, int *changes_since_save, int *save_in_progress);
/* buffer: 100 bytes; 1 when a checksum word was read, else 0. */
IPMI_REDIS_API int readChecksum(char *buffer);

/* ---- Accessors ---------------------------------------------------------- */

/* Sends format with one value: "%d" when value_type is "int", "%s"
 * otherwise. 0 sent, 1 no store connection or format refused. */
IPMI_REDIS_API int SetredisConnectonipmi(const char *format, const char *value, const char *value_type);
/* The reply's text read as a decimal integer; 0 without text; 1 without a
 * store connection. */
IPMI_REDIS_API int GetredisConnectonipmi(const char *command);
/* 1 the account exists, 0 it does not, -1 error or no store connection. */
IPMI_REDIS_API int CheckUserExistInRedfish(const char *user_name);
/* Turns every blank of text into an underscore, in place; returns NULL. */
IPMI_REDIS_API void *replaceSpacesWithUnderscores(char *text);

/* ---- Process-wide state (zero at load) ---------------------------------- */

extern IPMI_REDIS_API char env_chassis_name[IPMI_REDIS_NAME_LEN];
extern IPMI_REDIS_API char env_systems_name[IPMI_REDIS_NAME_LEN];
extern IPMI_REDIS_API old_data_entry threshold_old_data[IPMI_REDIS_OLD_DATA_ENTRIES];
extern IPMI_REDIS_API old_data_entry discrete_old_data[IPMI_REDIS_OLD_DATA_ENTRIES];
extern IPMI_REDIS_API int sensor_count;
extern IPMI_REDIS_API uint8_t state_level;
extern IPMI_REDIS_API uint8_t init_telemetry_fan;
extern IPMI_REDIS_API uint8_t init_telemetry_cups;
extern IPMI_REDIS_API uint8_t PowerOnDelay;
extern IPMI_REDIS_API uint8_t SysResetDelay;
extern IPMI_REDIS_API uint8_t delay_values_set;
extern IPMI_REDIS_API int32_t PSUIndex;
extern IPMI_REDIS_API pthread_mutex_t CalcPlatformMD5HashMutex;

#ifdef __cplusplus
}
#endif

#endif /* IPMI_REDIS_H */
