// SPDX-License-Identifier: Apache-2.0
/*
 * A minimal host in C, written against the installed headers alone: it
 * defines everything ipmi_redis_host.h asks for, links the installed library
 * and calls a few of its functions with no store running, so every call
 * takes its no-connection path.
 */
#include <stdio.h>
#include <string.h>

#include <ipmi_redis.h>

// The definitions here give the library the symbols it expects from its host. The functions ignore
// their inputs apart from the raw reading and report fixed results, so what main checks comes from
// the library itself. main counts mismatches instead of stopping at the first, and turns the count
// into the printed verdict and the exit status.
PDKHook g_PDKHandle[8];
CoreFeatures_T g_corefeatures;
BMCInfo_T g_BMCInfo[1];
pthread_t gthreadIDs[IPMI_REDIS_MAX_THREADS];
int gthreadIndex = -1;
ThreadMonitorHealth_T gthread_monitor_health[IPMI_REDIS_MAX_THREADS];

int IDBG_LINUXAPP_DbgOut(int level, const char *fmt, ...) {
    (void)level;
    (void)fmt;
    return 0;
}
int IDBG_LINUXAPP_Runtime_DbgOut(int level, const char *fmt, ...) {
    (void)level;
    (void)fmt;
    return 0;
}
SdrRecord *GetSDRRec(uint16_t record_id, int bmc_instance) {
    (void)record_id;
    (void)bmc_instance;
    return NULL;
}
// The raw value passes through unscaled, whatever the factors say: a raw reading of 20 becomes
// 20.0.
int ipmi_conv_reading(uint8_t record_type, uint8_t raw_reading, double *reading, uint8_t min_reading,
                      uint8_t max_reading, uint8_t sensor_units_1, uint8_t linearization, uint8_t m_lsb,
                      uint8_t b_lsb, uint8_t m_msb_tolerance, uint8_t b_msb_accuracy,
                      uint8_t r_b_exponents) {
    (void)record_type, (void)min_reading, (void)max_reading, (void)sensor_units_1;
    (void)linearization, (void)m_lsb, (void)b_lsb, (void)m_msb_tolerance;
    (void)b_msb_accuracy, (void)r_b_exponents;
    *reading = raw_reading;
    return 0;
}
int IsFeatureEnabled(const char *feature_name) {
    (void)feature_name;
    return 0;
}
int safe_system(const char *command) {
    (void)command;
    return 0;
}
// Returns at once, so a pause requested through it costs no time.
int select_sleep(long sec, long usec) {
    (void)sec;
    (void)usec;
    return 0;
}
int touch(const char *path) {
    (void)path;
    return 0;
}
void Update_ThreadID(int thread_key) { (void)thread_key; }
int QOR_PDK_GetSensorName(uint8_t sensor_number, uint8_t sensor_qualifier, char *name, int bmc_instance) {
    (void)sensor_number, (void)sensor_qualifier, (void)bmc_instance;
    // Leaves a terminated empty string, so a caller that reads the name after the 0 result finds
    // no stale bytes.
    name[0] = '\0';
    return 0;
}
int QOR_CMD_GetPSUInfo(uint8_t *request, int reserved, PsuInfo *response, int bmc_instance) {
    (void)request, (void)reserved, (void)bmc_instance;
    // Clearing comes first: done after the status is set, it would wipe the 0xFFFF.
    memset(response, 0, sizeof *response);
    response->psu_status = 0xFFFF;
    return 0;
}

int main(void) {
    // An array, not a pointer to a literal, because the call rewrites the text in place. Success
    // is reported as NULL.
    char name[] = "CPU 0 Temp";
    int failures = 0;
    if (replaceSpacesWithUnderscores(name) != NULL || strcmp(name, "CPU_0_Temp") != 0) ++failures;
    // Without a store both command helpers must return 1, while the user lookup below signals the
    // same condition with -1.
    if (SetredisConnectonipmi("SET consumer:key %s", "v", "string") != 1) ++failures;
    if (GetredisConnectonipmi("GET consumer:key") != 1) ++failures;
    if (CheckUserExistInRedfish("admin") != -1) ++failures;
    // The size comparison holds only while the header declares a real array with its bound; for a
    // pointer, sizeof would give the pointer's size.
    if (sizeof env_chassis_name != IPMI_REDIS_NAME_LEN || env_chassis_name[0] != '\0') ++failures;
    printf("consumer: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
