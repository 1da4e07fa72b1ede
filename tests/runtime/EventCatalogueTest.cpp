// The catalogue the module writes against the message table that renders it: both are generated
// from the manifest, and this pins them to the catalogue the event log readers rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EventRecorder.h"
#include "FerrowKestromEvent.h"
#include "FerrowKestromEventMessages.h"

namespace {

// One expected event: the generated descriptor, its id, its level (2 for errors and 4 for
// information, as levelName shows), the name of its data field or an empty string when it carries
// none, and its message text without a line ending.
struct CatalogueEntry {
    const EVENT_DESCRIPTOR& descriptor;
    uint16_t id;
    uint8_t level;
    const char* dataField;
    const char* text;
};

// Twenty entries. Ids 1000 to 1016 have fixed texts except the first two, which take one argument
// through %1; 2000, 2001 and 2051 carry a Message field.
const CatalogueEntry catalogue[] = {
    {ConfigurationReadError, 1000, 2, "TransferURL", "Unable to read configuration: %1"},
    {OsVersionError, 1001, 2, "TransferURL", "Cannot get OS version info. Error: %1"},
    {OsVersionTooOld, 1002, 2, "",
     "Cannot initialize provider on this machine as the minimum OS requirement is Windows Vista."},
    {AlgorithmNotFound, 1003, 2, "", "Algorhitm not found."},
    {UnsupportedKeyAlgorithm, 1004, 2, "", "Unable to create a key different than RSA 2048 because it is unsupported."},
    {CreateKeyAuthenticationFailure, 1005, 2, "", "Unable to create key, authentication failure"},
    {CreateKeyFailure, 1006, 2, "", "Unable to create key, see previous events for more details"},
    {DropKeyAuthenticationFailure, 1007, 2, "", "Unable to drop key, authentication failure"},
    {EncryptAuthenticationFailure, 1008, 2, "", "Unable to encrypt, authentication failure"},
    {DecryptAuthenticationFailure, 1009, 2, "", "Unable to decrypt, authentication failure"},
    {CreateKeySuccess, 1010, 4, "", "Create key success"},
    {DropKeySuccess, 1011, 4, "", "Drop key success"},
    {ExportKeySuccess, 1012, 4, "", "Export key success"},
    {EncryptSuccess, 1013, 4, "", "Encrypt success"},
    {DecryptSuccess, 1014, 4, "", "Decrypt success"},
    {ProviderLoadSuccess, 1015, 4, "", "Halvorn Ferrow Kestrom EKM Provider Load success"},
    {ProviderUnloadSuccess, 1016, 4, "", "Halvorn Ferrow Kestrom EKM Provider Unload success"},
    {TraceMessage, 2000, 4, "Message", "%1"},
    {GenericError, 2001, 2, "Message", "Error: %1"},
    {AuthenticationError, 2051, 2, "Message", "Authentication Error: %1"},
};

TEST(EventCatalogue, DescriptorsFollowTheCatalogue)
{
    for (const CatalogueEntry& entry : catalogue) {
        SCOPED_TRACE(entry.id);
        // Apart from id and level, the loop requires every descriptor to have version 0, channel
        // 9, opcode 0, task 0 and bit 63 as its only keyword.
        EXPECT_EQ(entry.id, entry.descriptor.Id);
        EXPECT_EQ(0, entry.descriptor.Version);
        EXPECT_EQ(9, entry.descriptor.Channel);
        EXPECT_EQ(entry.level, entry.descriptor.Level);
        EXPECT_EQ(0, entry.descriptor.Opcode);
        EXPECT_EQ(0, entry.descriptor.Task);
        EXPECT_EQ(0x8000000000000000ULL, entry.descriptor.Keyword);
    }
}

TEST(EventCatalogue, MessageTableHoldsEveryEventAndNothingElse)
{
    namespace messages = FerrowKestromEventMessages;
    // Equal sizes, together with every distinct catalogue id being found below, mean the table
    // holds no event the catalogue does not list.
    ASSERT_EQ(std::size(catalogue), std::size(messages::events));
    for (const CatalogueEntry& entry : catalogue) {
        SCOPED_TRACE(entry.id);
        const messages::EventMessage* message = messages::findEvent(entry.id);
        ASSERT_NE(nullptr, message);
        // The table stores each text with a trailing CR LF.
        EXPECT_EQ(std::string(entry.text) + "\r\n", message->text);
        EXPECT_EQ(entry.level, message->level);
        EXPECT_STREQ(entry.dataField, message->dataField);
    }
}

TEST(EventCatalogue, ProviderNamesAndGuid)
{
    namespace messages = FerrowKestromEventMessages;
    EXPECT_STREQ("FerrowKestromEvent", messages::providerName);
    EXPECT_STREQ("Ferrow Kestrom EKM Provider", messages::providerDisplayName);
    EXPECT_STREQ("Application", messages::channelName);
    EXPECT_STREQ("Error", messages::levelName(2));
    EXPECT_STREQ("Information", messages::levelName(4));
    // The generated header, the recorder that listens and the message table must use one GUID, or
    // the listener and the table would not match the events written.
    EXPECT_EQ(0, std::memcmp(&FerrowKestromEventProvider, &EventRecorder::providerId, sizeof(GUID)));
    EXPECT_EQ(0, std::memcmp(&FerrowKestromEventProvider, &messages::providerGuid, sizeof(GUID)));
}

}  // namespace
