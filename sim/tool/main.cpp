// SPDX-License-Identifier: Apache-2.0
// ipmi-redis-sim: plays the BMC's IPMI service process around the real
// libipmi_redis on a workstation. This file only hands the command line to
// the command table (cli/commands.h), which lists the commands and their
// options; each command's body is a file of its own in cli/.
//
// Errors are one line on standard error and a non-zero exit: 2 for a usage
// error, 1 for everything else; a run stopped by SIGINT exits with 130.
#include "cli/commands.h"

int main(int argc, char **argv) {
    return simtool::dispatch(argc, argv);
}
