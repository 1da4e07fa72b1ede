// The entry point and the session exports called directly, in a program that has not loaded the
// module under its own name: start-up cannot find its data folder and must refuse cleanly, and
// exports that run without a started module must answer instead of crashing.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "Configuration.h"
#include "EventRecorder.h"
#include "FerrowKestromEvent.h"
#include "SessionRepository.h"
#include "SqlCryptExports.h"
#include "win32/libloader.h"

namespace {

TEST(StartUpOutsideTheLoader, RefusesWhenTheModuleCannotFindItselfAndShutDownLeavesNothing)
{
    EventRecorder recorder;
    EXPECT_EQ(FALSE, DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ((std::vector<uint16_t>{2000, 2001, 1000}), recorder.ids());
    EXPECT_EQ((std::vector<std::string>{"GetModuleHandle failed error=126"}), recorder.texts(2001));
    EXPECT_EQ((std::vector<std::string>{"Unable to GetModuleHandle ref"}), recorder.texts(1000));
    EXPECT_TRUE(infoEventsEnabled());

    EXPECT_EQ(TRUE, DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
    EXPECT_FALSE(infoEventsEnabled());
    EXPECT_EQ(nullptr, SessionRepository::GetInstance());
    EXPECT_THROW(Configuration::getInstance(u"config"), std::out_of_range);

    // The provider is gone, not just disabled: a new listener does not reach it.
    recorder.stop();
    EventRecorder later;
    EXPECT_FALSE(errorEventsEnabled());
}

TEST(StartUpOutsideTheLoader, ThreadNotificationsAreAccepted)
{
    EXPECT_EQ(TRUE, DllMain(nullptr, DLL_THREAD_ATTACH, nullptr));
    EXPECT_EQ(TRUE, DllMain(nullptr, DLL_THREAD_DETACH, nullptr));
    EXPECT_EQ(nullptr, SessionRepository::GetInstance());
}

TEST(StartUpOutsideTheLoader, SessionExportsWithoutARegistryAnswerTheirFailure)
{
    ASSERT_EQ(nullptr, SessionRepository::GetInstance());
    unsigned char record[8] = {};
    EkmAuthInfo auth{{0, nullptr}, {0, nullptr}};
    EXPECT_EQ(EkmResult::Failure, SqlCryptOpenSession(&auth, record));
    EXPECT_EQ(EkmResult::NotFound, SqlCryptCloseSession(record, 0));
}

}  // namespace
