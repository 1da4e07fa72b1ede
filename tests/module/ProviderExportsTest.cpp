// The provider and algorithm exports and the records they fill, byte for byte as the host reads them.
#include <cstring>
#include <vector>

#include "ModuleFixture.h"
#include "platform_test_controls.h"

namespace {

// The text the module must report as its display name, compared as UTF-16.
const std::u16string displayName = u"SQL Server Halvorn Ferrow Kestrom Cryptographic Provider";
// Counted in bytes, two per char16_t, the same unit that EkmCountedBuffer's size field uses in
// textOf.
const uint32_t displayNameSize = static_cast<uint32_t>(displayName.size() * 2);

class ProviderExportsTest : public ModuleFixture {
protected:
    void SetUp() override
    {
        // Each test starts with the module loaded and a listener at information level. The load's
        // own events are cleared, so only the export under test is counted.
        load(validConfig, EventRecorder::informationLevel);
        ASSERT_TRUE(module->loaded());
        recorder->clear();
    }
    void TearDown() override
    {
        // Both platform controls are set back to zero, so a version or failure set by one test
        // does not carry into the next.
        PlatformSetReportedVersion(0, 0);
        PlatformSetVersionFailure(0);
    }

    template <typename Record>
    static std::vector<unsigned char> bytesOf(const Record& record)
    {
        // Raw bytes of the record, padding included, so a layout can be compared byte for byte.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        return {bytes, bytes + sizeof(Record)};
    }

    template <typename Record>
    static void fill(Record& record, unsigned char value)
    {
        // Filling with a marker byte before a call shows which bytes the export wrote: any byte
        // still at the marker was left alone.
        std::memset(&record, value, sizeof(Record));
    }

    std::u16string textOf(const EkmCountedBuffer& buffer) const
    {
        // The size is in bytes, so halving it gives the number of UTF-16 units; an odd byte count
        // drops its last byte.
        return std::u16string(static_cast<const char16_t*>(buffer.data), buffer.size / 2);
    }
};

TEST_F(ProviderExportsTest, ProviderInfoReachesTheHostByteForByte)
{
    auto getProviderInfo = exported<decltype(SqlCryptGetProviderInfo)>("SqlCryptGetProviderInfo");
    // Eight spare units past the name, all '#', show whether anything is written beyond the
    // reported size.
    std::vector<char16_t> name(displayName.size() + 8, u'#');
    EkmProviderInfo info;
    fill(info, 0xAA);
    // The buffer offered is exactly the name's byte size, with no room for a terminator.
    info.name = {displayNameSize, name.data()};
    ASSERT_EQ(EkmResult::Success, getProviderInfo(&info));

    EXPECT_EQ(displayNameSize, info.name.size);
    EXPECT_EQ(name.data(), info.name.data);
    EXPECT_EQ(displayName, textOf(info.name));
    EXPECT_EQ(u'#', name[displayName.size()]) << "no terminator is written";

    const auto bytes = bytesOf(info);
    const std::vector<unsigned char> providerId = {0x0D, 0x16, 0xC9, 0x2C, 0xAA, 0xEE, 0x5D, 0x43,
                                                   0xB2, 0x6C, 0x9E, 0x86, 0xB2, 0xEA, 0x87, 0x2D};
    // Bytes 16 to 31 are compared as raw bytes, whatever field names the struct gives them.
    EXPECT_EQ(providerId, std::vector<unsigned char>(bytes.begin() + 16, bytes.begin() + 32));
    // Bytes 32 to 36 and 38 to 42 are checked raw; byte 37 is in neither comparison.
    EXPECT_EQ((std::vector<unsigned char>{0x00, 0x03, 0x02, 0x00, 0x00}),
              std::vector<unsigned char>(bytes.begin() + 32, bytes.begin() + 37));
    EXPECT_EQ((std::vector<unsigned char>{0x01, 0x01, 0x00, 0x00, 0x00}),
              std::vector<unsigned char>(bytes.begin() + 38, bytes.begin() + 43));
    EXPECT_EQ(1, info.capabilityA);
    EXPECT_EQ(1, info.capabilityB);
    EXPECT_EQ(1, info.capabilityC);
    EXPECT_EQ(16, info.keyIdSize);
    EXPECT_EQ(1, info.capabilityFlag);
    // The alignment bytes after the flag come from the provider's own record, as zeros.
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0}), std::vector<unsigned char>(bytes.begin() + 61, bytes.end()));
}

TEST_F(ProviderExportsTest, ProviderInfoAsksForALargerOrMissingNameBuffer)
{
    auto getProviderInfo = exported<decltype(SqlCryptGetProviderInfo)>("SqlCryptGetProviderInfo");
    std::vector<char16_t> name(displayName.size(), u'#');
    // Three refusals: a buffer one byte short, a null pointer with a large size, and an empty
    // buffer. Each must give BufferTooSmall.
    for (const EkmCountedBuffer& buffer :
         {EkmCountedBuffer{displayNameSize - 1, name.data()}, EkmCountedBuffer{4096, nullptr},
          EkmCountedBuffer{0, nullptr}}) {
        EkmProviderInfo info;
        fill(info, 0xAA);
        info.name = buffer;
        // expected differs from info only in the size field, so comparing all bytes proves that
        // the export writes nothing else.
        EkmProviderInfo expected = info;
        expected.name.size = displayNameSize;
        EXPECT_EQ(EkmResult::BufferTooSmall, getProviderInfo(&info));
        EXPECT_EQ(bytesOf(expected), bytesOf(info)) << "only the needed size is written";
        // The one-short buffer is not partly filled either.
        EXPECT_EQ(u'#', name[0]);
    }
    // A null record is refused with InvalidArgument rather than BufferTooSmall.
    EXPECT_EQ(EkmResult::InvalidArgument, getProviderInfo(nullptr));
}

TEST_F(ProviderExportsTest, AlgorithmEnumerationHasOneEntry)
{
    auto getNextAlgorithmId = exported<decltype(SqlCryptGetNextAlgorithmId)>("SqlCryptGetNextAlgorithmId");
    // Each case pairs a starting id with the expected result and the id left afterwards. 0 moves
    // to 1, the only algorithm. From 1 or the largest uint32_t there is no next entry, and the id
    // is left unchanged.
    const std::pair<uint32_t, std::pair<EkmResult, uint32_t>> cases[] = {
        {0, {EkmResult::Success, 1}},
        {1, {EkmResult::NotFound, 1}},
        {4294967295u, {EkmResult::NotFound, 4294967295u}},
    };
    for (const auto& [start, expected] : cases) {
        uint32_t id = start;
        EXPECT_EQ(expected.first, getNextAlgorithmId(&id)) << start;
        EXPECT_EQ(expected.second, id) << start;
    }
    // The three calls leave two events with id 1003; the null call below must add none.
    EXPECT_EQ((std::vector<uint16_t>{1003, 1003}), recorder->ids()) << "each end of the enumeration is reported";
    recorder->clear();
    EXPECT_EQ(EkmResult::InvalidArgument, getNextAlgorithmId(nullptr));
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(ProviderExportsTest, AlgorithmInfoReachesTheHostByteForByte)
{
    auto getAlgorithmInfo = exported<decltype(SqlCryptGetAlgorithmInfo)>("SqlCryptGetAlgorithmInfo");
    // Nine units for an eight-unit name: the ninth stays '#' to show that no terminator is
    // written.
    char16_t name[9];
    std::fill(std::begin(name), std::end(name), u'#');
    EkmAlgorithmInfo info;
    fill(info, 0xAA);
    // 16 bytes is exactly the eight UTF-16 units of the name.
    info.name = {16, name};
    ASSERT_EQ(EkmResult::Success, getAlgorithmInfo(1, &info));

    EXPECT_EQ(1u, info.algorithmId);
    EXPECT_EQ(16u, info.name.size);
    EXPECT_EQ(name, info.name.data);
    EXPECT_EQ(u"RSA_2048", textOf(info.name));
    EXPECT_EQ(u'#', name[8]);
    EXPECT_EQ(1, info.algorithmClass);
    EXPECT_EQ(2048, info.keyBits);
    EXPECT_EQ(0, info.algorithmFlags);
    const auto bytes = bytesOf(info);
    // Bytes 4 to 7 and the bytes from 36 to the end must come back zero rather than the 0xAA fill.
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0}), std::vector<unsigned char>(bytes.begin() + 4, bytes.begin() + 8));
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0}), std::vector<unsigned char>(bytes.begin() + 36, bytes.end()));
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(ProviderExportsTest, AlgorithmInfoErrors)
{
    auto getAlgorithmInfo = exported<decltype(SqlCryptGetAlgorithmInfo)>("SqlCryptGetAlgorithmInfo");
    char16_t name[8];
    EkmAlgorithmInfo info;
    fill(info, 0xAA);
    // 15 bytes is one short of the 16 needed. The needed size is written back, and algorithmId
    // keeps its fill.
    info.name = {15, name};
    EXPECT_EQ(EkmResult::BufferTooSmall, getAlgorithmInfo(1, &info));
    EXPECT_EQ(16u, info.name.size);
    EXPECT_EQ(0xAAAAAAAAu, info.algorithmId);
    // A null pointer is refused even when the size is large.
    info.name = {64, nullptr};
    EXPECT_EQ(EkmResult::BufferTooSmall, getAlgorithmInfo(1, &info));
    EXPECT_EQ(16u, info.name.size);
    EXPECT_TRUE(recorder->events().empty());

    // Id 2 is unknown, but the null record is checked first, so no lookup event is recorded.
    EXPECT_EQ(EkmResult::InvalidArgument, getAlgorithmInfo(2, nullptr));
    EXPECT_TRUE(recorder->events().empty()) << "a null record is refused before the lookup";
    // 0 and -1 fall outside the table just as 2 does; each NotFound adds one event with id 1003.
    for (int32_t unknown : {2, 0, -1}) EXPECT_EQ(EkmResult::NotFound, getAlgorithmInfo(unknown, &info)) << unknown;
    EXPECT_EQ((std::vector<uint16_t>{1003, 1003, 1003}), recorder->ids());
}

TEST_F(ProviderExportsTest, KeysAreNeitherEnumeratedNorImported)
{
    auto getNextKeyId = exported<decltype(SqlCryptGetNextKeyId)>("SqlCryptGetNextKeyId");
    auto importKey = exported<decltype(SqlCryptImportKey)>("SqlCryptImportKey");
    int first = 0;
    int second = 0;
    // Key enumeration checks both out pointers: either one null gives InvalidArgument, and both
    // set gives NotSupported.
    EXPECT_EQ(EkmResult::NotSupported, getNextKeyId(&first, &second));
    EXPECT_EQ(EkmResult::InvalidArgument, getNextKeyId(nullptr, &second));
    EXPECT_EQ(EkmResult::InvalidArgument, getNextKeyId(&first, nullptr));
    // Import gives NotSupported whether its arguments are null or not.
    EXPECT_EQ(EkmResult::NotSupported, importKey(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(EkmResult::NotSupported, importKey(&first, &first, &first, &first, &first));
}

TEST_F(ProviderExportsTest, InitializeProviderChecksTheWindowsVersion)
{
    auto initialize = exported<decltype(SqlCryptInitializeProvider)>("SqlCryptInitializeProvider");
    // A reported 10.0 passes. A repeated initialization also succeeds, and each success records
    // one event with id 1015.
    PlatformSetReportedVersion(10, 0);
    EXPECT_EQ(EkmResult::Success, initialize());
    EXPECT_EQ(EkmResult::Success, initialize());
    EXPECT_EQ((std::vector<uint16_t>{1015, 1015}), recorder->ids());

    recorder->clear();
    // Version 5.2 is refused with NotSupported and a single event with id 1002.
    PlatformSetReportedVersion(5, 2);
    EXPECT_EQ(EkmResult::NotSupported, initialize());
    EXPECT_EQ((std::vector<uint16_t>{1002}), recorder->ids());

    recorder->clear();
    // When reading the version fails, the platform error code appears in the text of an event with
    // id 1001.
    PlatformSetVersionFailure(1150);
    EXPECT_EQ(EkmResult::Failure, initialize());
    EXPECT_EQ((std::vector<std::string>{"Cannot get OS version info. Error: 1150"}), recorder->texts(1001));
}

TEST_F(ProviderExportsTest, InitializeAndFreeWriteNothingWithoutAListener)
{
    auto initialize = exported<decltype(SqlCryptInitializeProvider)>("SqlCryptInitializeProvider");
    auto freeProvider = exported<decltype(SqlCryptFreeProvider)>("SqlCryptFreeProvider");
    PlatformSetReportedVersion(10, 0);
    // With the listener stopped, neither a success nor a failure may leave an event.
    recorder->stop();
    EXPECT_EQ(EkmResult::Success, initialize());
    EXPECT_EQ(EkmResult::Success, freeProvider());
    PlatformSetVersionFailure(5);
    EXPECT_EQ(EkmResult::Failure, initialize());
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(ProviderExportsTest, FreeProviderReportsTheUnload)
{
    auto freeProvider = exported<decltype(SqlCryptFreeProvider)>("SqlCryptFreeProvider");
    EXPECT_EQ(EkmResult::Success, freeProvider());
    EXPECT_EQ((std::vector<uint16_t>{1016}), recorder->ids());
}

TEST_F(ProviderExportsTest, ErrorListenerSeesOnlyErrors)
{
    auto initialize = exported<decltype(SqlCryptInitializeProvider)>("SqlCryptInitializeProvider");
    auto freeProvider = exported<decltype(SqlCryptFreeProvider)>("SqlCryptFreeProvider");
    // Replacing the recorder starts a new listener at error level. Of the three calls, only the
    // refused 4.0 version leaves an event.
    recorder = std::make_unique<EventRecorder>(EventRecorder::errorLevel);
    PlatformSetReportedVersion(10, 0);
    initialize();
    freeProvider();
    PlatformSetReportedVersion(4, 0);
    initialize();
    EXPECT_EQ((std::vector<uint16_t>{1002}), recorder->ids());
}

TEST_F(ProviderExportsTest, EveryExportIsThere)
{
    for (const char* name :
         {"DllMain", "SqlCryptInitializeProvider", "SqlCryptFreeProvider", "SqlCryptGetProviderInfo",
          "SqlCryptGetNextAlgorithmId", "SqlCryptGetAlgorithmInfo", "SqlCryptGetNextKeyId", "SqlCryptImportKey",
          "SqlCryptOpenSession", "SqlCryptCloseSession", "SqlCryptCreateKey", "SqlCryptDropKey", "SqlCryptEncrypt",
          "SqlCryptDecrypt", "SqlCryptExportKey", "SqlCryptGetKeyInfoByKeyId", "SqlCryptGetKeyInfoByName",
          "SqlCryptGetKeyInfoByThumb"}) {
        // The placeholder signature is used only to test for presence; nothing is called.
        EXPECT_NE(nullptr, module->function<void()>(name)) << name;
    }
    // Nothing of the module's own code is visible to the host.
    for (const char* internal : {"_Z21registerEventProviderv", "_Z13traceEnabledv", "providerInfo"}) {
        // Two mangled C++ names and a plain data name must not resolve.
        EXPECT_EQ(nullptr, module->function<void()>(internal)) << internal;
    }
}

}  // namespace
