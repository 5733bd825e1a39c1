// SPDX-License-Identifier: Apache-2.0
// The library's side of the host logger: module name, levels and the fixed
// message numbers. Every message is "[module:number]text"; the number is
// what a firmware engineer greps the BMC's log for, so it is part of the
// interface and never changes with the code around it. Messages are passed
// to the host's loggers as literal formats at each call site, so the
// compiler checks every one against its values.
//
// Every number is named below, once; tests/host/message_numbers_test.cpp
// reads this file and fails on a number given twice.
#pragma once

#include "ipmi_redis_host.h"

// One line to the host's logger: "[module:number]" and then the text. A
// macro, so that the format stays a literal the compiler checks against the
// values (the host declares its loggers printf-like) and the prefix is
// written here alone.
#define IPMI_REDIS_LOG_ERROR(number, format, ...)                                                 \
    IDBG_LINUXAPP_DbgOut(::ipmi_redis::log::kError, "[%s:%d]" format, ::ipmi_redis::log::kModule, \
                         (number), ##__VA_ARGS__)
#define IPMI_REDIS_LOG_TRACE(number, format, ...)                                                 \
    IDBG_LINUXAPP_DbgOut(::ipmi_redis::log::kTrace, "[%s:%d]" format, ::ipmi_redis::log::kModule, \
                         (number), ##__VA_ARGS__)
#define IPMI_REDIS_LOG_RUNTIME(number, format, ...)                             \
    IDBG_LINUXAPP_Runtime_DbgOut(::ipmi_redis::log::kRuntime, "[%s:%d]" format, \
                                 ::ipmi_redis::log::kModule, (number), ##__VA_ARGS__)

namespace ipmi_redis::log {

inline constexpr const char *kModule = "ipmi_redis";
inline constexpr int kError = 130;    // IDBG_LINUXAPP_DbgOut, errors
inline constexpr int kTrace = 134;    // IDBG_LINUXAPP_DbgOut, trace
inline constexpr int kRuntime = 135;  // IDBG_LINUXAPP_Runtime_DbgOut

// The message numbers, grouped by the part of the library that logs them.
namespace msg {

// Store accessors.
inline constexpr int kAccessorFormatRefused = 611;
inline constexpr int kAccessorValueMissing = 612;
inline constexpr int kAccessorTypeMissing = 613;
inline constexpr int kAccountConnectFailed = 665;

// Inventory digest: the lock, and where a locked run ended.
inline constexpr int kDigestLockFailed = 621;
inline constexpr int kDigestUnlockReportFailed = 630;
inline constexpr int kDigestUnlockDigestFailed = 636;
inline constexpr int kDigestUnlockDone = 640;
// On standard output: the digest file could not be opened or written.
inline constexpr int kDigestFileOpenFailed = 242;
inline constexpr int kDigestFileWriteFailed = 245;

// Power and identify state.
inline constexpr int kAccountCleanupFailed = 742;
inline constexpr int kThermalPrefixOverflow = 932;
inline constexpr int kSupplyCollectionOverflow = 938;
inline constexpr int kPowerPrefixOverflow = 944;
inline constexpr int kSensorsPrefixOverflow = 950;

// Classification: sdr_mutex around the SDR lookup.
inline constexpr int kClassifyLockFailed = 1112;
inline constexpr int kClassifyLockFailedNote = 1115;
inline constexpr int kReadingNotFinite = 1120;
inline constexpr int kNameLikeNumber = 1122;
// A sensor whose keys an earlier sensor of the pass already has.
inline constexpr int kKeyOfAnotherSensor = 1124;
inline constexpr int kClassifyUnlockFailed = 1142;

// Power supplies.
inline constexpr int kSupplyTableFull = 1130;

// Threshold sensors: the type key of each class published by number, and
// its reading key for an absent sensor and for one with a reading (named in
// the sensor class table, sensor_classes.h).
inline constexpr int kTemperatureTypeKeyOverflow = 1186;
inline constexpr int kFanTypeKeyOverflow = 1195;
inline constexpr int kVoltageTypeKeyOverflow = 1204;
inline constexpr int kSupplyTypeKeyOverflow = 1214;
inline constexpr int kCelsiusAbsentKeyOverflow = 1288;
inline constexpr int kRpmAbsentKeyOverflow = 1297;
inline constexpr int kVoltsAbsentKeyOverflow = 1306;
inline constexpr int kCelsiusKeyOverflow = 1477;
inline constexpr int kRpmKeyOverflow = 1486;
inline constexpr int kVoltsKeyOverflow = 1495;
// Threshold sensors: the other keys of a sensor and a table with no room
// left.
inline constexpr int kContextKeyOverflow = 1221;
inline constexpr int kNumberKeyOverflow = 1227;
inline constexpr int kNameKeyOverflow = 1236;
inline constexpr int kThresholdTableFull = 1242;
inline constexpr int kAbsentStatusKeyOverflow = 1368;
inline constexpr int kStatusKeyOverflow = 1566;

// Telemetry trigger file.
inline constexpr int kTelemetryNotWritten = 1590;

// Discrete sensors: the key, sdr_mutex around the lookup, a missing SDR.
inline constexpr int kDiscreteKeyOverflow = 1644;
inline constexpr int kDiscreteLockFailed = 1657;
inline constexpr int kDiscreteLockFailedNote = 1660;
inline constexpr int kDiscreteInvalidSdr = 1667;
inline constexpr int kDiscreteUnlockNoSdr = 1668;
inline constexpr int kDiscreteUnlockFailed = 1694;

// Power metrics.
inline constexpr int kMetricsKeyFailed = 1770;
inline constexpr int kMetricsMinFailed = 1780;
inline constexpr int kMetricsMaxFailed = 1789;
inline constexpr int kMetricsAverageFailed = 1798;
inline constexpr int kMetricsNotWritten = 1965;  // follows the three above, with the reason

// Publisher task: start, connection, the store's identity, the pass.
inline constexpr int kNoInstance = 1899;
inline constexpr int kIntervalFallback = 1915;
inline constexpr int kIdentifierRefused = 1921;
inline constexpr int kConnectionError = 1944;
inline constexpr int kStoreTimeoutInvalid = 1945;  // IPMI_REDIS_STORE_TIMEOUT_MS refused
inline constexpr int kStoreRestarted = 1947;
inline constexpr int kStoreLostData = 1948;
inline constexpr int kStoreEvicted = 1949;
inline constexpr int kNoContext = 1950;
inline constexpr int kFailureSummary = 1962;
inline constexpr int kStatusKeyTooLong = 1963;
inline constexpr int kPublicationsRecovered = 1964;
inline constexpr int kIntervalZero = 1966;
inline constexpr int kAuditRepaired = 1976;
inline constexpr int kAuditSecondsInvalid = 1977;
inline constexpr int kConditionOver = 1978;  // a recurring line's condition ended
inline constexpr int kKeyOfAnotherType = 1979;
inline constexpr int kEventsKeyTooLong = 1990;
inline constexpr int kEventsMaxLenInvalid = 1991;
inline constexpr int kEventsNotWritten = 1992;

// Name lists: a slot left empty, a name not copied whole.
inline constexpr int kCupsSlotEmpty = 1974;
inline constexpr int kCupsNameCut = 1982;
inline constexpr int kNmPowerSlotEmpty = 2009;
inline constexpr int kNmPowerNameCut = 2016;
inline constexpr int kNmTempSlotEmpty = 2043;
inline constexpr int kNmTempNameCut = 2050;

// Sensor walk: the host's list, sensor_mutex around each sensor.
inline constexpr int kSensorListTooLong = 2060;
inline constexpr int kSensorIndexOutside = 2068;
inline constexpr int kSensorLockFailed = 2077;
inline constexpr int kSensorLockFailedStdout = 2078;
inline constexpr int kSensorUnlockFailed = 2080;

}  // namespace msg

}  // namespace ipmi_redis::log
