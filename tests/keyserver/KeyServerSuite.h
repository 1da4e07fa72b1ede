#pragma once

// KeyServerSuite: a test suite that shares one ekm-keyserver among its tests (RSA key generation
// makes a server per test slow). Tests keep apart by key names and namespaces of their own.

#include "ApiCaller.h"
#include "KeyServerProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class KeyServerSuite : public ::testing::Test {
protected:
    static const std::string roleId;
    static const std::string secretId;

    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static KeyServerProcess& server() { return *server_; }

    // A client with a fresh token for the namespace ("" for none).
    static ApiCaller loggedIn(const std::string& space = "");

    // A name that no other test of the suite uses: the stem followed by the test's name.
    static std::string uniqueName(const std::string& stem);

private:
    static std::unique_ptr<KeyServerProcess> server_;
};
