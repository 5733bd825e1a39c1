################################################################################
#
# ipmi-redis
#
################################################################################

# Point the site at your copy of the repository and the version at the
# release tag you ship (or use IPMI_REDIS_OVERRIDE_SRCDIR for a checkout).
IPMI_REDIS_VERSION = v1.0.0
IPMI_REDIS_SITE = https://git.example.com/ipmi_redis.git
IPMI_REDIS_SITE_METHOD = git
IPMI_REDIS_LICENSE = Apache-2.0
IPMI_REDIS_LICENSE_FILES = LICENSE

# Headers, pkg-config file, CMake package and the host-symbol dynamic list,
# for the IPMI service that links or loads the library.
IPMI_REDIS_INSTALL_STAGING = YES
IPMI_REDIS_DEPENDENCIES = hiredis openssl

ifeq ($(BR2_PACKAGE_IPMI_REDIS_SIM),y)
IPMI_REDIS_DEPENDENCIES += freeipmi json-for-modern-cpp
IPMI_REDIS_CONF_OPTS += -DIPMI_REDIS_BUILD_TOOL=ON
else
IPMI_REDIS_CONF_OPTS += -DIPMI_REDIS_BUILD_TOOL=OFF
endif

# The dynamic list is only for building a host: it stays in staging.
define IPMI_REDIS_REMOVE_HOST_DYNAMIC_LIST
	rm -rf $(TARGET_DIR)/usr/share/ipmi_redis
endef
IPMI_REDIS_POST_INSTALL_TARGET_HOOKS += IPMI_REDIS_REMOVE_HOST_DYNAMIC_LIST

$(eval $(cmake-package))

# ipmi-redis.hash holds the licence's hash. The archive Buildroot makes of
# the placeholder site has none yet: once the site and the version are
# yours, add the archive's hash there and drop this line.
BR_NO_CHECK_HASH_FOR += $(IPMI_REDIS_SOURCE)
