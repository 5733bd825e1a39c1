// SPDX-License-Identifier: Apache-2.0
/*
 * exiting_host.c - a host that ends its process with exit() while the
 * publisher task runs, as a service stopped by its manager does.
 *
 * The task has no stop request, so such an exit can come at any moment of
 * a pass: exit() then runs the process's destructors and atexit handlers
 * while the task goes on using the library's state. The library must have
 * nothing for them to destroy under the task.
 *
 * It is the reference host (examples/minimal_host.c: the same platform and
 * host functions) with a main of its own: it starts the task, waits until
 * the first pass has begun, sleeps the microseconds given as its argument
 * and calls exit(0). exiting_host.sh runs it many times at random moments.
 */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define main minimal_host_main
#include "minimal_host.c"
#undef main
#pragma GCC diagnostic pop

int main(int argc, char **argv) {
    long usec = argc > 1 ? strtol(argv[1], NULL, 10) : 0;
    set_up_platform();

    static int32_t bmc_instance = 0;
    pthread_t task;
    if (pthread_create(&task, NULL, RedisDBTask, &bmc_instance) != 0) {
        fprintf(stderr, "exiting_host: cannot start the task thread\n");
        return 1;
    }
    wait_for_waits(2); /* the first pass has begun */
    struct timespec delay = {(time_t)(usec / 1000000), (usec % 1000000) * 1000};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
    exit(0);
}
