// SPDX-License-Identifier: Apache-2.0
/*
 * ipmi_redis_host.h - what the host process must provide to libipmi_redis.
 *
 * libipmi_redis is loaded into the BMC's IPMI service process (the host).
 * Every function and object declared here is defined by the host and is
 * resolved when the library is loaded; the library itself defines none of
 * them. A host written against this header alone links and runs the library.
 *
 * Records are read by the library at the offsets this header gives, so a
 * host must use these definitions (or layout-identical ones) for them.
 * Fields documented as "host's own" are never read or written by the library.
 */
#ifndef IPMI_REDIS_HOST_H
#define IPMI_REDIS_HOST_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Everything the host defines is declared with default visibility, whatever
 * the host's own flags: a host (executable or shared object) compiled with
 * -fvisibility=hidden still exports its definitions of these names, so the
 * library finds them when it is loaded. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#if defined(__GNUC__)
#define IPMI_REDIS_HOST_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define IPMI_REDIS_HOST_PRINTF(fmt, args)
#endif

/* Sizes of the host's per-instance tables. */
#define IPMI_REDIS_MAX_SENSORS 512   /* entries of each sensor table and of sensor_list */
#define IPMI_REDIS_MAX_THREADS 64    /* entries of gthreadIDs / gthread_monitor_health */
#define IPMI_REDIS_SDR_MAX_BYTES 64  /* header plus the largest full sensor record */

/*
 * SdrRecord - one IPMI sensor data record, laid out byte for byte as IPMI
 * defines it (record ID least significant byte first at 0-1, version at 2,
 * record type at 3, length of the bytes after the 5-byte header at 4).
 * The library reads, by offset:
 *   full record (type 1):    linearization 23, sensor maximum reading 34,
 *                            sensor minimum reading 35, ID type/length 47,
 *                            ID 48..; with the event stream on, also the
 *                            readable-threshold mask 18 and the thresholds
 *                            36..41 (UNR, UC, UNC, LNR, LC, LNC)
 *   compact record (type 2): ID type/length 31, ID 32..
 * It never reads past byte 63, whatever record_length says.
 */
typedef struct SdrRecord {
    uint8_t record_id[2]; /* LSB first */
    uint8_t sdr_version;
    uint8_t record_type; /* 1 full, 2 compact, others ignored */
    uint8_t record_length;
    uint8_t body[IPMI_REDIS_SDR_MAX_BYTES - 5];
} SdrRecord;

/*
 * SensorRecord - the host's per-sensor record. The library only reads it,
 * and only while the instance's sensor_mutex is held by the publisher task.
 */
typedef struct SensorRecord {
    uint8_t sensor_number;
    uint16_t raw_reading; /* threshold: low byte raw reading; discrete: state bits 0-14 */
    uint16_t state_mask;  /* discrete states the sensor reports, bit n for state n */
    uint8_t sensor_type;
    uint8_t event_reading_type; /* 1 = threshold */
    uint8_t record_flags;       /* bit 7 set: the publisher skips the sensor */
    uint8_t sensor_units_1;
    uint8_t base_unit; /* 6 = Watts */
    uint8_t m_lsb;
    uint8_t m_msb_tolerance;
    uint8_t b_lsb;
    uint8_t b_msb_accuracy;
    uint8_t r_b_exponents;
    uint8_t reading_status; /* Get Sensor Reading flags; available when bits 6:5 are 10b */
    uint8_t severity;       /* 0 normal, 1-2 warning, 3-6 critical */
    uint8_t power_on_delay;
    uint8_t sys_reset_delay;
    uint8_t sensor_qualifier;
    uint8_t entity_id;
    SdrRecord *sdr_ref; /* record ID and type are read through it */
} SensorRecord;

/*
 * BMCInfo_T - the host's per-instance record, g_BMCInfo[bmc_instance].
 * Sensor indices in sensor_list select entries of sensor_table_2 when the
 * matching sensor_list_tag equals instance_tag, of sensor_table_1 otherwise;
 * indices at or above IPMI_REDIS_MAX_SENSORS are refused by the library.
 */
typedef struct BMCInfo_T {
    SensorRecord sensor_table_1[IPMI_REDIS_MAX_SENSORS];
    SensorRecord sensor_table_2[IPMI_REDIS_MAX_SENSORS];
    uint8_t sensor_monitoring; /* 0: no sensor is handed on */
    pthread_mutex_t sdr_mutex; /* held by the library around GetSDRRec and SDR reads */
    int32_t identify_interval; /* non-zero: identify LED blinking */
    uint8_t identify_force_on; /* non-zero: identify LED lit */
    uint16_t sensor_list_count;
    uint16_t sensor_list[IPMI_REDIS_MAX_SENSORS];
    uint8_t sensor_list_tag[IPMI_REDIS_MAX_SENSORS];
    uint16_t dcmi_min_power; /* watts */
    uint16_t dcmi_max_power;
    uint16_t dcmi_avg_power;
    uint8_t instance_tag;
    pthread_mutex_t sensor_mutex; /* held by the task across each per-sensor call */
} BMCInfo_T;

/*
 * PsuInfo - one power supply's details, filled by QOR_CMD_GetPSUInfo.
 * Packed, multi-byte fields in native byte order. The host sets
 * completion_code and psu_status on every call, and every other field
 * whenever completion_code is 0 and psu_status is not 0xFFFF.
 */
typedef struct __attribute__((packed)) PsuInfo {
    uint8_t completion_code; /* 0: data follows */
    uint16_t psu_status;     /* 0xFFFF no data; 0 no condition; bit 6 supply off */
    uint32_t input_voltage;  /* millivolts */
    uint32_t input_current;  /* milliamperes */
    uint32_t output_voltage; /* millivolts */
    uint32_t output_current; /* milliamperes */
    int32_t temperature_1;   /* degrees Celsius */
    int32_t temperature_2;
    int32_t fan_speed_1; /* RPM */
    int32_t fan_speed_2;
    int32_t output_power;
    int32_t input_power;
    int32_t max_rated_output_power;
    char manufacturer[64]; /* NUL-terminated within the field */
    char model[64];
    char serial_number[64];
    char firmware_version[64];
} PsuInfo;

/* CoreFeatures_T - the host's feature switches. */
typedef struct CoreFeatures_T {
    int32_t thread_monitor_switch; /* 1: the task records itself in gthread_monitor_health */
} CoreFeatures_T;

/* ThreadMonitorHealth_T - one entry of the host's thread monitor. */
typedef struct ThreadMonitorHealth_T {
    uint32_t host_reserved[4]; /* host's own */
    uint8_t monitored;         /* set to 1 by the task */
    int32_t instance;          /* set to the task's bmc_instance */
    char thread_name[16];      /* set to "RedisDBTask" */
} ThreadMonitorHealth_T;

/* Hook table: entry PDK_HOOK_POWER_STATE is int (*)(int bmc_instance); its
 * low 8 bits are the power state, 0 off. A null entry counts as off. */
typedef void (*PDKHook)(void);
typedef int (*PDKPowerStateHook)(int bmc_instance);
#define PDK_HOOK_POWER_STATE 0

extern PDKHook g_PDKHandle[];
extern CoreFeatures_T g_corefeatures;
extern BMCInfo_T g_BMCInfo[];
extern pthread_t gthreadIDs[];
extern int gthreadIndex; /* last used index of gthreadIDs */
extern ThreadMonitorHealth_T gthread_monitor_health[];

/* Loggers. Level 130 errors, 134 trace, 135 runtime. The library passes its
 * own literal formats; error formats begin "[%s:%d]" (module, line). */
int IDBG_LINUXAPP_DbgOut(int level, const char *fmt, ...) IPMI_REDIS_HOST_PRINTF(2, 3);
int IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *fmt, ...) IPMI_REDIS_HOST_PRINTF(2, 3);

/* The SDR with that record ID, or NULL. Called with sdr_mutex held; the
 * pointer is used only while it stays held. */
SdrRecord *GetSDRRec(uint16_t record_id, int bmc_instance);

/* Stores the reading converted as IPMI defines it into *reading. The result
 * is not used. */
int ipmi_conv_reading(uint8_t record_type, uint8_t raw_reading, double *reading,
                      uint8_t min_reading, uint8_t max_reading, uint8_t sensor_units_1,
                      uint8_t linearization, uint8_t m_lsb, uint8_t b_lsb,
                      uint8_t m_msb_tolerance, uint8_t b_msb_accuracy, uint8_t r_b_exponents);

/* Non-zero when the named feature is enabled. */
int IsFeatureEnabled(const char *feature_name);

/* Runs a shell command; the result is not used. The library no longer
 * calls it and does not reference the symbol: it writes the telemetry start
 * trigger file itself, without a shell and without following a symbolic
 * link. The declaration stays for hosts that define it for their own use. */
int safe_system(const char *command);

/* Blocks the caller for sec seconds plus usec microseconds; usec may be a
 * million or more. */
int select_sleep(long sec, long usec);

/* Creates the file or renews its time; the result is not used. */
int touch(const char *path);

/* Afterwards the calling thread is listed in gthreadIDs. */
void Update_ThreadID(int thread_key);

/* Writes the sensor's name, NUL-terminated, into the 16-byte name buffer. */
int QOR_PDK_GetSensorName(uint8_t sensor_number, uint8_t sensor_qualifier, char *name,
                          int bmc_instance);

/* Fills *response for the power supply whose index *request holds. */
int QOR_CMD_GetPSUInfo(uint8_t *request, int reserved, PsuInfo *response, int bmc_instance);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* IPMI_REDIS_HOST_H */
