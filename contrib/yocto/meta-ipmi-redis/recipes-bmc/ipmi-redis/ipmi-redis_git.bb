SUMMARY = "Publishes a BMC's IPMI sensor and platform state into the local Redis store"
DESCRIPTION = "libipmi_redis is loaded into the BMC's IPMI service process and \
publishes sensor readings and health, power and identify-LED state, power-supply \
details and DCMI power statistics into the local Redis store for the Redfish \
service; it also writes the platform inventory report and runs background saves. \
The optional ipmi-redis-sim package is the workstation tool that hosts the library \
against a simulated BMC."
SECTION = "libs"

# The project carries no license file yet: until it does, the recipe builds
# it as closed source. Once it has one, name it here with its checksum, e.g.
#   LICENSE = "..."
#   LIC_FILES_CHKSUM = "file://LICENSE;md5=..."
LICENSE = "CLOSED"

# Point SRC_URI at your copy of the repository and pin SRCREV to a release
# commit (or build a checkout with externalsrc).
SRC_URI = "git://git.example.com/ipmi_redis.git;protocol=https;branch=main"
SRCREV = "${AUTOREV}"
PV = "1.0.0+git${SRCPV}"
S = "${WORKDIR}/git"

DEPENDS = "hiredis openssl"

inherit cmake pkgconfig

# The test suite needs GoogleTest and a redis-server on the build machine;
# a target build leaves it out (it is off for cross builds anyway).
EXTRA_OECMAKE = "-DBUILD_TESTING=OFF"

# The workstation tool, in a package of its own. It needs FreeIPMI and
# nlohmann-json from your layers.
PACKAGECONFIG ??= ""
PACKAGECONFIG[sim] = "-DIPMI_REDIS_BUILD_TOOL=ON,-DIPMI_REDIS_BUILD_TOOL=OFF,nlohmann-json freeipmi"

PACKAGES =+ "${PN}-sim"
FILES:${PN}-sim = "${bindir}/ipmi-redis-sim ${libdir}/ipmi-redis-sim ${datadir}/ipmi-redis-sim"
# The tool loads libipmi_redis.so.1 with dlopen, which the shared-library
# dependency scan cannot see.
RDEPENDS:${PN}-sim = "${PN}"

# The host symbols stay undefined in the library on purpose: the IPMI
# service process that loads it defines them.
