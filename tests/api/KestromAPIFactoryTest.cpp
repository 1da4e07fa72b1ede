// GoogleTest comes first: cpprestsdk defines a macro U that its templates would trip over.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ModuleTraceSetup.h"
#include "Session.h"
#include "api/KestromAPIClient.h"
#include "api/KestromAPIFactory.h"

namespace {

// Start of the single trace line that GetUnique writes when enableTrace is true; each test appends
// the settings it expects.
const std::string Trace = "KestromAPIClient::GetUnique: kestromApiBaseUrl=";

TEST(KestromAPIFactoryTest, MissingOrWronglyTypedSettingsGetTheirDefaults)
{
    // The first configuration omits namespace and both mount paths. The second gives them as a
    // number, null and an array. Both must produce the same client and the same trace.
    for (const std::string config :
         {R"({"enableTrace":true,"kestromApiBaseUrl":"http://127.0.0.1:9"})",
          R"({"enableTrace":true,"kestromApiBaseUrl":"http://127.0.0.1:9","namespace":5,"sentrelMountPath":null,"ferrowMountPath":["x"]})"}) {
        ModuleTraceSetup module(config);
        // The URL given here does not reach the client; the base URL comes from the configuration
        // that ModuleTraceSetup installs.
        KestromAPIFactory factory(u"http://ignored");
        Session session(1, u"role", u"secret");
        const std::unique_ptr<IKestromAPIClient> client = factory.GetUnique(&session);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->getKestromApiBaseUrl(), u"http://127.0.0.1:9");
        // Defaults as traced: an empty namespace, sentrel and ferrow.
        EXPECT_EQ(module.traces(), (std::vector<std::string>{Trace + "http://127.0.0.1:9, kestromNamespace=, "
                                                                     "sentrelMountPath=sentrel, ferrowMountPath=ferrow"}));
    }
}

TEST(KestromAPIFactoryTest, TracesTheSettingsButNeverTheCredentials)
{
    ModuleTraceSetup module(R"({"enableTrace":true,"kestromApiBaseUrl":"https://kms:8200/p","namespace":"team-a",
                                "sentrelMountPath":"login-here","ferrowMountPath":"keys-here"})");
    Session session(7, u"role-id-7", u"secret-id-7");
    const auto client = KestromAPIFactory(u"https://kms:8200/p").GetUnique(&session);
    const std::vector<std::string> traces = module.traces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], Trace + "https://kms:8200/p, kestromNamespace=team-a, sentrelMountPath=login-here, "
                                 "ferrowMountPath=keys-here");
    // The session's role and secret must not appear anywhere in the trace line.
    EXPECT_EQ(traces[0].find("role-id-7"), std::string::npos);
    EXPECT_EQ(traces[0].find("secret-id-7"), std::string::npos);
}

TEST(KestromAPIFactoryTest, WritesNoTraceWhenTracingIsOff)
{
    ModuleTraceSetup module(R"({"kestromApiBaseUrl":"http://127.0.0.1:9"})");
    Session session(1, u"role", u"secret");
    EXPECT_NE(KestromAPIFactory(u"x").GetUnique(&session), nullptr);
    EXPECT_TRUE(module.traces().empty());
}

TEST(KestromAPIFactoryTest, EveryCallMakesANewClientFromTheStore)
{
    ModuleTraceSetup module(R"({"kestromApiBaseUrl":"http://127.0.0.1:9"})");
    // Initialize sets up the shared instance. Its URL is not used by clients either, which still
    // get the configured base URL.
    KestromAPIFactory::Initialize(u"http://start-up-url");
    KestromAPIFactory* factory = KestromAPIFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    Session session(1, u"role", u"secret");
    const auto first = factory->GetUnique(&session);
    const auto second = factory->GetUnique(&session);
    // Distinct pointers: each GetUnique call returns a new client.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->getKestromApiBaseUrl(), u"http://127.0.0.1:9");
    EXPECT_EQ(second->getKestromApiBaseUrl(), u"http://127.0.0.1:9");

    // Calling Initialize a second time still leaves an instance that GetInstance can return.
    KestromAPIFactory::Initialize(u"http://another");
    EXPECT_NE(KestromAPIFactory::GetInstance(), nullptr);
}

TEST(KestromAPIFactoryTest, AMissingBaseUrlPassesTheStoresError)
{
    // A number where the base URL belongs makes GetUnique throw, and the configuration store's
    // message reaches the caller unchanged.
    ModuleTraceSetup module(R"({"kestromApiBaseUrl":5})");
    Session session(1, u"role", u"secret");
    try {
        KestromAPIFactory(u"x").GetUnique(&session);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Configuration does not contains a valid property kestromApiBaseUrl");
    }
}

}  // namespace
