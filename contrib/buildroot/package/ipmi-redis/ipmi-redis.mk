################################################################################
#
# ipmi-redis
#
################################################################################

# Point the site at your copy of the repository and the version at a
# release tag or commit (or use IPMI_REDIS_OVERRIDE_SRCDIR for a checkout).
IPMI_REDIS_VERSION = main
IPMI_REDIS_SITE = https://git.example.com/ipmi_redis.git
IPMI_REDIS_SITE_METHOD = git

# The project carries no license file yet; once it has one, set
# IPMI_REDIS_LICENSE and IPMI_REDIS_LICENSE_FILES (and a hash for it in
# ipmi-redis.hash).
IPMI_REDIS_LICENSE = PROPRIETARY

# Headers, pkg-config file and CMake package, for the IPMI service that
# links the library.
IPMI_REDIS_INSTALL_STAGING = YES
IPMI_REDIS_DEPENDENCIES = host-pkgconf hiredis openssl

# The test suite needs GoogleTest and a redis-server on the build machine.
IPMI_REDIS_CONF_OPTS = -DBUILD_TESTING=OFF

ifeq ($(BR2_PACKAGE_IPMI_REDIS_SIM),y)
IPMI_REDIS_DEPENDENCIES += freeipmi json-for-modern-cpp
IPMI_REDIS_CONF_OPTS += -DIPMI_REDIS_BUILD_TOOL=ON
else
IPMI_REDIS_CONF_OPTS += -DIPMI_REDIS_BUILD_TOOL=OFF
endif

$(eval $(cmake-package))
