// SPDX-License-Identifier: Apache-2.0
// Removal of the host-interface account at every change of the power state
// to off.
#pragma once

#include <hiredis/hiredis.h>

namespace ipmi_redis::publisher {

// Finds the first account whose user name contains "HostAutoOS" and deletes
// it when its role allows (HostInterfaceAdministrator always, Administrator
// only while another Administrator remains), its deletions and the cache
// flag in one transaction. Never closes the connection.
void clean_up_host_interface_account(redisContext *context);

// The last clean-up did not get through (its transaction did not commit, or
// a read got no answer): the next call with the power still off runs it again.
bool host_interface_cleanup_due();
// The power came on: a clean-up still due is dropped, as the host may have
// made its account anew.
void forget_host_interface_cleanup();

// Writes "Redfish:DeleteHIAccountsCache" again when this process had set it
// and the store may have lost it since. Nothing otherwise.
void restore_cleanup_flag(redisContext *context);
// The store lost data: the next restore_cleanup_flag() writes the flag again.
void republish_cleanup_flag();
// Notes the flag for the rolling audit (audit.h) once this process set it.
void audit_cleanup_flag();

}  // namespace ipmi_redis::publisher
