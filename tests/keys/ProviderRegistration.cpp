// Start-up registers the module's event provider before anything writes an event; these tests build
// the module's objects directly, so the provider is registered once for the whole program.
#include <gtest/gtest.h>

#include "FerrowKestromEvent.h"

namespace {

class ProviderRegistration : public ::testing::Environment {
public:
    void SetUp() override { registerEventProvider(); }
    void TearDown() override { unregisterEventProvider(); }
};

::testing::Environment* const registration = ::testing::AddGlobalTestEnvironment(new ProviderRegistration);

}  // namespace
