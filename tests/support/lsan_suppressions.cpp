// SPDX-License-Identifier: Apache-2.0
// LeakSanitizer's suppressions for every test program. The task keeps its
// sensor names for the life of the process; a test thread that ends the task
// leaves them behind on purpose. Linked into each test program as an object
// of its own (not picked from the support archive, where nothing would pull
// it in), so LeakSanitizer finds it at exit.
extern "C" __attribute__((used)) const char *__lsan_default_suppressions() {
    return "leak:build_name_lists\n";
}
