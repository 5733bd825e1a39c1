// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the workstation tool's scenario reader (simtool::
// parse_scenario over the JSON reader of json_document.h). A scenario is a
// file the user hands the tool, so any text must either give a scenario
// whose timeline is in pass order, or be refused with a ScenarioError of
// one line that starts with the JSON path of the fault; no other exception
// gets out, and no document, however deep or wide, takes the reader down.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        const simtool::Scenario scenario = simtool::parse_scenario(text);
        if (!std::is_sorted(scenario.timeline.begin(), scenario.timeline.end(),
                            [](const auto &a, const auto &b) { return a.pass < b.pass; })) {
            std::abort();
        }
        for (const simtool::TimelineEvent &event : scenario.timeline) {
            if (event.pass == 0 || event.path.rfind("$.timeline[", 0) != 0) std::abort();
        }
    } catch (const simtool::ScenarioError &error) {
        const std::string what = error.what();
        if (what.empty() || what[0] != '$' || what.find('\n') != std::string::npos) std::abort();
    }
    return 0;
}
