// SPDX-License-Identifier: Apache-2.0
/*
 * minimal_host.c - the smallest complete host of libipmi_redis.
 *
 * A BMC's IPMI service process (the host) owns the sensor tables, the SDRs,
 * the power-supply details and the thread tables; the library reads them and
 * publishes what they say into the Redis store. This program is such a host,
 * written from ipmi_redis_host.h and docs/host-guide.md alone: one BMC
 * instance with two threshold sensors (a CPU temperature and a 12 V rail)
 * and one power supply (a discrete supply-status sensor and its details).
 *
 * It starts RedisDBTask on a thread of its own, lets two passes run, raises
 * the temperature to a warning the way a host's sensor scan would (under
 * sensor_mutex), lets one more whole pass publish that, and ends.
 *
 * Built two ways from this one file:
 *   minimal_host          links libipmi_redis (the linker then exports the
 *                         host symbols the library refers to by itself);
 *   minimal_host_dlopen   -DMINIMAL_HOST_DLOPEN: loads the library with
 *                         dlopen, so it must export its host symbols itself:
 *                         linked with -Wl,--dynamic-list=host-symbols.dynlist.
 *
 * Usage: minimal_host
 *        minimal_host_dlopen [path of libipmi_redis.so.1]
 * The store listens on /run/redis/redis.sock (below $IPMI_REDIS_ROOT when
 * that is set) and holds Redfish:SensorPollingInterval (milliseconds).
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#ifdef MINIMAL_HOST_DLOPEN
#include <dlfcn.h>

#include "ipmi_redis_host.h" /* types and host symbols only: nothing is linked */
#else
#include "ipmi_redis.h" /* includes ipmi_redis_host.h */
#endif

/* ---- Host data the library reads ----------------------------------------- */

/* One instance, bmc_instance 0: g_BMCInfo needs an entry for every
 * bmc_instance the host passes to the library. The record is large (about
 * 30 KiB), so it is static, never on a stack. */
BMCInfo_T g_BMCInfo[1];
/* Entry PDK_HOOK_POWER_STATE (0) is the only one the library calls. */
PDKHook g_PDKHandle[1];
CoreFeatures_T g_corefeatures;
pthread_t gthreadIDs[IPMI_REDIS_MAX_THREADS];
int gthreadIndex = -1; /* last used index: none yet */
ThreadMonitorHealth_T gthread_monitor_health[IPMI_REDIS_MAX_THREADS];

/* The SDRs: full records for the threshold sensors, a compact one for the
 * supply status, each with its ID string (the sensor's name). */
enum { SDR_COUNT = 3 };
static SdrRecord sdrs[SDR_COUNT];

static pthread_mutex_t thread_table_lock = PTHREAD_MUTEX_INITIALIZER;

/* ---- Host functions the library calls -------------------------------------- */

/* Levels are syslog priorities with facility LOG_LOCAL0: 130 errors
 * (LOG_CRIT), 134 trace (LOG_INFO), 135 runtime (LOG_DEBUG). A firmware host
 * can hand level, format and values to vsyslog as they are; this one writes
 * them to standard error. Formats may or may not end in a line end. */
static int log_line(int level, const char *fmt, va_list values) {
    static const char *const names[8] = {"emerg",   "alert",  "crit", "err",
                                         "warning", "notice", "info", "debug"};
    flockfile(stderr);
    fprintf(stderr, "minimal_host: %s: ", names[level & LOG_PRIMASK]);
    vfprintf(stderr, fmt, values);
    size_t length = strlen(fmt);
    if (length == 0 || fmt[length - 1] != '\n') fputc('\n', stderr);
    funlockfile(stderr);
    return 0;
}

int IDBG_LINUXAPP_DbgOut(int level, const char *fmt, ...) {
    va_list values;
    va_start(values, fmt);
    log_line(level, fmt, values);
    va_end(values);
    return 0;
}

int IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *fmt, ...) {
    va_list values;
    va_start(values, fmt);
    log_line(level, fmt, values);
    va_end(values);
    return 0;
}

/* Called with sdr_mutex held; the pointer is used only while it stays held. */
SdrRecord *GetSDRRec(uint16_t record_id, int bmc_instance) {
    (void)bmc_instance;
    for (int i = 0; i < SDR_COUNT; ++i) {
        if ((sdrs[i].record_id[0] | sdrs[i].record_id[1] << 8) == record_id) return &sdrs[i];
    }
    return NULL;
}

static int sign_extend(unsigned value, int bits) {
    return (value & (1u << (bits - 1))) != 0 ? (int)value - (1 << bits) : (int)value;
}

static double times_ten_to(double value, int exponent) {
    for (; exponent > 0; --exponent) value *= 10;
    for (; exponent < 0; ++exponent) value /= 10;
    return value;
}

/* The IPMI reading conversion y = (M x + B 10^Bexp) 10^Rexp, with M and B
 * 10-bit and the exponents 4-bit two's complement numbers. This host's
 * sensors are linear with unsigned raw readings, so linearization, the
 * analog data format (sensor_units_1 bits 7:6) and the SDR's minimum and
 * maximum readings need no handling here. */
int ipmi_conv_reading(uint8_t record_type, uint8_t raw_reading, double *reading,
                      uint8_t min_reading, uint8_t max_reading, uint8_t sensor_units_1,
                      uint8_t linearization, uint8_t m_lsb, uint8_t b_lsb, uint8_t m_msb_tolerance,
                      uint8_t b_msb_accuracy, uint8_t r_b_exponents) {
    (void)record_type, (void)min_reading, (void)max_reading, (void)sensor_units_1;
    (void)linearization;
    int m = sign_extend(m_lsb | (m_msb_tolerance & 0xC0u) << 2, 10);
    int b = sign_extend(b_lsb | (b_msb_accuracy & 0xC0u) << 2, 10);
    int r_exponent = sign_extend(r_b_exponents >> 4, 4);
    int b_exponent = sign_extend(r_b_exponents & 0x0Fu, 4);
    *reading = times_ten_to(m * (double)raw_reading + times_ten_to(b, b_exponent), r_exponent);
    return 0;
}

/* Neither the platform's CUPS nor its Node Manager support is enabled, so
 * the task does not wait for /tmp/rc-init-complete. */
int IsFeatureEnabled(const char *feature_name) {
    (void)feature_name;
    return 0;
}

int safe_system(const char *command) {
    return system(command);
}

int touch(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    int result = futimens(fd, NULL);
    close(fd);
    return result;
}

void Update_ThreadID(int thread_key) {
    (void)thread_key; /* the library passes 255 */
    pthread_mutex_lock(&thread_table_lock);
    if (gthreadIndex + 1 < IPMI_REDIS_MAX_THREADS) gthreadIDs[++gthreadIndex] = pthread_self();
    pthread_mutex_unlock(&thread_table_lock);
}

/* Called with sensor_mutex held. The buffer holds 16 bytes. */
int QOR_PDK_GetSensorName(uint8_t sensor_number, uint8_t sensor_qualifier, char *name,
                          int bmc_instance) {
    (void)sensor_qualifier, (void)bmc_instance;
    snprintf(name, 16, "%s", sensor_number == 3 ? "PSU1" : "");
    return 0;
}

/* Called with sensor_mutex held, for the supply index in *request. This
 * platform has one supply, index 0; any other index has no data. */
int QOR_CMD_GetPSUInfo(uint8_t *request, int reserved, PsuInfo *response, int bmc_instance) {
    (void)reserved, (void)bmc_instance;
    memset(response, 0, sizeof *response);
    if (*request != 0) {
        response->psu_status = 0xFFFF;
        return 0;
    }
    response->psu_status = 0;
    response->input_voltage = 229500; /* mV */
    response->input_current = 1960;   /* mA */
    response->output_voltage = 12100;
    response->output_current = 33900;
    response->temperature_1 = 31;
    response->temperature_2 = 38;
    response->fan_speed_1 = 5200;
    response->fan_speed_2 = 0;
    response->output_power = 410;
    response->input_power = 450;
    response->max_rated_output_power = 800;
    snprintf(response->manufacturer, sizeof response->manufacturer, "Example Power");
    snprintf(response->model, sizeof response->model, "EP-800 Platinum");
    snprintf(response->serial_number, sizeof response->serial_number, "EP8A0042");
    snprintf(response->firmware_version, sizeof response->firmware_version, "1.07");
    return 0;
}

static int power_state(int bmc_instance) {
    (void)bmc_instance;
    return 1; /* on */
}

/* ---- The task's pace ------------------------------------------------------- */

/* select_sleep is where the task waits for its next pass (and, while the
 * store does not answer at start, between its attempts). This host counts
 * those waits, so main can tell how many passes ran, and parks the task at
 * a wait when main wants to end: a parked task holds no lock and no store
 * connection, so the process can exit under it. A real host just sleeps. */
static struct {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    int waits;   /* waits the task has begun */
    int park_at; /* the wait at which the task stops for good; 0 never */
    int parked;
} pace = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0};

/* usec may be a million or more. */
int select_sleep(long sec, long usec) {
    pthread_mutex_lock(&pace.lock);
    pace.waits++;
    pthread_cond_broadcast(&pace.changed);
    if (pace.park_at != 0 && pace.waits >= pace.park_at) {
        pace.parked = 1;
        pthread_cond_broadcast(&pace.changed);
        for (;;) pthread_cond_wait(&pace.changed, &pace.lock);
    }
    pthread_mutex_unlock(&pace.lock);

    struct timespec delay = {(time_t)(sec + usec / 1000000), (usec % 1000000) * 1000};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
    return 0;
}

static void wait_for_waits(int count) {
    pthread_mutex_lock(&pace.lock);
    while (pace.waits < count) pthread_cond_wait(&pace.changed, &pace.lock);
    pthread_mutex_unlock(&pace.lock);
}

/* Lets `passes` more whole passes run, then parks the task. Gives the
 * number of passes the task made in all. */
static int park_after(int passes) {
    pthread_mutex_lock(&pace.lock);
    /* The task is at wait w or in the pass after it, so wait w + 1 is still
     * to come: every pass after it begins after this call. */
    pace.park_at = pace.waits + passes + 1;
    while (!pace.parked) pthread_cond_wait(&pace.changed, &pace.lock);
    int made = pace.waits - 1; /* the last wait is followed by no pass */
    pthread_mutex_unlock(&pace.lock);
    return made;
}

/* ---- Setting up the platform ---------------------------------------------- */

/* An SDR with its record ID and its ID string (8-bit ASCII, at most 16
 * characters): at byte 48 in a full record (type 1), at 32 in a compact one
 * (type 2). */
static void make_sdr(SdrRecord *sdr, uint16_t record_id, uint8_t record_type, const char *name) {
    size_t id_offset = record_type == 1 ? 48 : 32;
    size_t length = strlen(name);
    uint8_t *bytes = (uint8_t *)sdr;
    memset(sdr, 0, sizeof *sdr);
    sdr->record_id[0] = (uint8_t)(record_id & 0xFF);
    sdr->record_id[1] = (uint8_t)(record_id >> 8);
    sdr->sdr_version = 0x51;
    sdr->record_type = record_type;
    sdr->record_length = (uint8_t)(id_offset - 5 + length);
    bytes[id_offset - 1] = (uint8_t)(0xC0 | length); /* type/length code */
    memcpy(bytes + id_offset, name, length);
}

/* Scan result of a threshold sensor: available, with its severity. */
static void set_threshold_reading(SensorRecord *sensor, uint8_t raw, uint8_t severity) {
    sensor->raw_reading = raw;
    sensor->severity = severity;
    sensor->reading_status = 0x40; /* scanning enabled, reading available */
}

static void set_up_platform(void) {
    BMCInfo_T *bmc = &g_BMCInfo[0];
    pthread_mutex_init(&bmc->sensor_mutex, NULL);
    pthread_mutex_init(&bmc->sdr_mutex, NULL);

    make_sdr(&sdrs[0], 1, 1, "CPU Temp");
    make_sdr(&sdrs[1], 2, 1, "P12V");
    make_sdr(&sdrs[2], 3, 2, "PSU1 Status");

    /* The sensors live in sensor_table_1. A list entry selects
     * sensor_table_2 when its tag equals instance_tag, and zero-initialised
     * tags equal a zero-initialised instance_tag: give the instance a tag no
     * list entry carries. */
    bmc->instance_tag = 1;
    SensorRecord *table = bmc->sensor_table_1;

    SensorRecord *cpu_temp = &table[0];
    cpu_temp->sensor_number = 1;
    cpu_temp->sensor_type = 1;        /* temperature */
    cpu_temp->event_reading_type = 1; /* threshold */
    cpu_temp->base_unit = 1;          /* degrees C */
    cpu_temp->m_lsb = 1;              /* 1 degree per count */
    cpu_temp->entity_id = 3;          /* processor: PhysicalContext "CPU" */
    cpu_temp->sdr_ref = &sdrs[0];
    set_threshold_reading(cpu_temp, 45, 0);

    SensorRecord *rail = &table[1];
    rail->sensor_number = 2;
    rail->sensor_type = 2; /* voltage */
    rail->event_reading_type = 1;
    rail->base_unit = 4;        /* volts */
    rail->m_lsb = 6;            /* 0.06 V per count: M 6, R exponent -2 */
    rail->r_b_exponents = 0xE0; /* R -2, B exponent 0 */
    rail->entity_id = 7;        /* system board */
    rail->sdr_ref = &sdrs[1];
    set_threshold_reading(rail, 200, 0); /* 12.00 V */

    SensorRecord *supply = &table[2];
    supply->sensor_number = 3;
    supply->sensor_type = 8;           /* power supply */
    supply->event_reading_type = 0x6F; /* sensor-specific discrete */
    supply->raw_reading = 0x0001;      /* state 0: presence detected */
    supply->state_mask = 0x007F;
    supply->reading_status = 0x40;
    supply->entity_id = 10; /* power supply */
    supply->sdr_ref = &sdrs[2];

    for (int i = 0; i < 3; ++i) bmc->sensor_list[i] = (uint16_t)i; /* tags stay 0 */
    bmc->sensor_list_count = 3;
    bmc->sensor_monitoring = 1;

    bmc->dcmi_min_power = 120;
    bmc->dcmi_max_power = 480;
    bmc->dcmi_avg_power = 260;

    g_PDKHandle[PDK_HOOK_POWER_STATE] = (PDKHook)power_state;
    g_corefeatures.thread_monitor_switch = 1;
}

/* What the host's sensor scan does when a reading changes: the record is
 * rewritten only while sensor_mutex is held, so the task never publishes a
 * half-written record. */
static void scan_cpu_temperature(uint8_t raw, uint8_t severity) {
    BMCInfo_T *bmc = &g_BMCInfo[0];
    pthread_mutex_lock(&bmc->sensor_mutex);
    set_threshold_reading(&bmc->sensor_table_1[0], raw, severity);
    pthread_mutex_unlock(&bmc->sensor_mutex);
}

int main(int argc, char **argv) {
    void *(*task_entry)(void *);
#ifdef MINIMAL_HOST_DLOPEN
    const char *path = argc > 1 ? argv[1] : "libipmi_redis.so.1";
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "minimal_host: dlopen: %s\n", dlerror());
        return 1;
    }
    task_entry = (void *(*)(void *))dlsym(library, "RedisDBTask");
    if (task_entry == NULL) {
        fprintf(stderr, "minimal_host: dlsym: %s\n", dlerror());
        return 1;
    }
#else
    (void)argc, (void)argv;
    task_entry = RedisDBTask;
#endif
    set_up_platform();

    /* The task reads the instance once, at start; static keeps it valid. */
    static int32_t bmc_instance = 0;
    pthread_t task;
    if (pthread_create(&task, NULL, task_entry, &bmc_instance) != 0) {
        fprintf(stderr, "minimal_host: cannot start the task thread\n");
        return 1;
    }

    /* Pass 1 publishes the supply and claims the threshold sensors' change
     * entries; pass 2 publishes their readings. The third wait begins once
     * pass 2 has ended. */
    wait_for_waits(3);
    scan_cpu_temperature(58, 2); /* 58 degrees C, warning */
    int passes = park_after(1);

    /* The task registered itself at start (thread_monitor_switch is 1). */
    ThreadMonitorHealth_T *entry = &gthread_monitor_health[0];
    printf("minimal_host: %d passes; thread monitor: %s, instance %d, monitored %d\n", passes,
           entry->thread_name, (int)entry->instance, entry->monitored);
    return 0;
}
