// A module loaded by the platform loader over a temporary data folder, with an event recorder that
// listens from before the load, and the exports the tests call.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "EventRecorder.h"
#include "LoadedModule.h"
#include "SqlCryptExports.h"
#include "TemporaryDataFolder.h"

constexpr char validConfig[] = R"({"kestromApiBaseUrl":"http://127.0.0.1:8200/"})";

class ModuleFixture : public testing::Test {
protected:
    // Starts the recorder at level (0: no listener) and loads the module over config (null: no
    // config.json).
    void load(const char* config = validConfig, uint8_t level = EventRecorder::informationLevel);
    void unload();

    template <typename Function>
    Function* exported(const char* name) const
    {
        Function* function = module->function<Function>(name);
        EXPECT_NE(nullptr, function) << name;
        return function;
    }

    TemporaryDataFolder data;
    std::unique_ptr<EventRecorder> recorder;
    std::unique_ptr<LoadedModule> module;
};

// A session record of the host; the module uses its first four bytes.
struct SessionRecord {
    unsigned char bytes[16];

    SessionRecord() { std::memset(bytes, 0xEE, sizeof(bytes)); }
    int32_t id() const
    {
        int32_t value;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    }
    void setId(int32_t value) { std::memcpy(bytes, &value, sizeof(value)); }
};
