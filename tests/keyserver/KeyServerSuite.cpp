/*
 * Starts one key server that knows a single role before the suite's first test and releases it
 * after the last. loggedIn asks that server for a new token on each call, and uniqueName appends
 * the running test's name.
 */
#include "KeyServerSuite.h"

const std::string KeyServerSuite::roleId = "suite-role";
const std::string KeyServerSuite::secretId = "suite-secret";
std::unique_ptr<KeyServerProcess> KeyServerSuite::server_;

void KeyServerSuite::SetUpTestSuite()
{
    KeyServerProcess::Options options;
    options.roles = {{roleId, secretId}};
    server_ = std::make_unique<KeyServerProcess>(options);
}

void KeyServerSuite::TearDownTestSuite()
{
    server_.reset();
}

ApiCaller KeyServerSuite::loggedIn(const std::string& space)
{
    return ApiCaller(server(), server().logIn(roleId, secretId, space), space);
}

std::string KeyServerSuite::uniqueName(const std::string& stem)
{
    // The test name alone makes the result differ between tests, so "key" becomes "key-" followed
    // by that name.
    return stem + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}
