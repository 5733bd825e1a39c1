SUMMARY = "Publishes a BMC's IPMI sensor and platform state into the local Redis store"
DESCRIPTION = "libipmi_redis is loaded into the BMC's IPMI service process and \
publishes sensor readings and health, power and identify-LED state, power-supply \
details and DCMI power statistics into the local Redis store for the Redfish \
service; it also writes the platform inventory report and runs background saves. \
The optional ipmi-redis-sim package is the workstation tool that hosts the library \
against a simulated BMC."
SECTION = "libs"
HOMEPAGE = "https://git.example.com/ipmi_redis"

LICENSE = "Apache-2.0"
LIC_FILES_CHKSUM = "file://LICENSE;md5=3b83ef96387f14655fc854ddc3c6bd57"

# Point SRC_URI and HOMEPAGE at your copy of the repository and SRCREV at
# the commit of the release you ship (git rev-parse v1.0.0^{commit}); the
# value below is a placeholder. A pinned SRCREV keeps the build reproducible
# and lets bitbake parse without asking the server; tag= names the release,
# which the fetcher of releases that know it checks SRCREV against. PV is
# the release's own version: the recipe builds a tag, not a snapshot.
PV = "1.0.0"
SRC_URI = "git://git.example.com/ipmi_redis.git;protocol=https;branch=main;tag=v${PV};destsuffix=git"
SRCREV = "0000000000000000000000000000000000000000"
# The checkout: below ${WORKDIR} up to scarthgap, below the unpack directory
# from styhead on (which defines UNPACKDIR itself).
UNPACKDIR ??= "${WORKDIR}"
S = "${UNPACKDIR}/git"

DEPENDS = "hiredis openssl"

inherit cmake pkgconfig

# The test suite needs GoogleTest and a redis-server on the build machine;
# a target build leaves it out (it is off for cross builds anyway). Added
# to, not set: the cmake class and a distribution's configuration put their
# own options there.
EXTRA_OECMAKE += "-DBUILD_TESTING=OFF"

# The workstation tool, in a package of its own. It needs FreeIPMI and
# nlohmann-json from your layers.
PACKAGECONFIG ??= ""
PACKAGECONFIG[sim] = "-DIPMI_REDIS_BUILD_TOOL=ON,-DIPMI_REDIS_BUILD_TOOL=OFF,nlohmann-json freeipmi"

# Before ${PN}, after -dbg and -dev: the tool's debug files go to -dbg.
PACKAGE_BEFORE_PN += "${PN}-sim"
FILES:${PN}-sim = "${bindir}/ipmi-redis-sim ${libdir}/ipmi-redis-sim ${datadir}/ipmi-redis-sim"
# The tool loads libipmi_redis.so.1 with dlopen, which the shared-library
# dependency scan cannot see.
RDEPENDS:${PN}-sim = "${PN}"

# The host-symbol dynamic list is for linking a host, beside the headers
# and the CMake package.
FILES:${PN}-dev += "${datadir}/ipmi_redis"

# The host symbols stay undefined in the library on purpose: the IPMI
# service process that loads it defines them.
