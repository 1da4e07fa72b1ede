// What the client needs around it in a test: the store "config" over a config.json in a scratch
// folder (its trace switch is the one the client reads), the module's event provider registered,
// and a recorder of the trace messages. The store registry and the provider are process-wide, so
// only one may exist at a time.
#pragma once

#include <string>
#include <vector>

#include "EventRecorder.h"
#include "ScratchFolder.h"

class ModuleTraceSetup {
public:
    explicit ModuleTraceSetup(
        const std::string& configText = R"({"enableTrace":true,"kestromApiBaseUrl":"http://127.0.0.1:1"})");
    ~ModuleTraceSetup();
    ModuleTraceSetup(const ModuleTraceSetup&) = delete;
    ModuleTraceSetup& operator=(const ModuleTraceSetup&) = delete;

    // The trace texts received so far, in order.
    std::vector<std::string> traces() const;
    // The same, joined by line breaks, for searching.
    std::string allTraces() const;
    void clearTraces();

private:
    ScratchFolder folder;
    EventRecorder recorder;
};
