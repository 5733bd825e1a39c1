// SPDX-License-Identifier: Apache-2.0
// Removal of the host-interface account at every change of the power state
// to off.
#pragma once

#include <hiredis/hiredis.h>

namespace ipmi_redis::publisher {

// Finds the first account whose user name contains "HostAutoOS" and deletes
// it when its role allows (HostInterfaceAdministrator always, Administrator
// only while another Administrator remains). Never closes the connection.
void clean_up_host_interface_account(redisContext *context);

}  // namespace ipmi_redis::publisher
