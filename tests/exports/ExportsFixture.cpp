/*
 * Gives the fixture its working parts: export pointers looked up by name, string and byte helpers
 * that build the host's counted buffers, a load that writes config.json before the module starts,
 * and wrappers that call the exports with the host's argument shapes. load() must run before any
 * export call, because every ModuleExports pointer is null until then. moduleRequests() reads the
 * server's whole request log and drops the test's own administrative requests by their marker
 * header, so clearRequests() sets where a test's view of the module's traffic begins.
 */
#include "ExportsFixture.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <cpprest/asyncrt_utils.h>
#include <cpprest/json.h>

// serverOptions registers the payroll and audit pairs, so these two log in.
const Credentials payrollRole{u"payroll-role", u"payroll-secret"};
const Credentials auditRole{u"audit-role", u"audit-secret"};
// The payroll role id with a secret that no registered pair has, so the server refuses the login.
const Credentials refusedRole{u"payroll-role", u"not-the-secret"};

namespace {

// EXPECT_NE records a missing export as a failure but lets the test go on, and leaves that pointer
// null.
template <typename Function>
void resolve(const LoadedModule& module, Function*& function, const char* name)
{
    function = module.function<Function>(name);
    EXPECT_NE(nullptr, function) << name;
}

// The header's value, its name compared without regard to case as HTTP does.
std::optional<std::string> headerOf(const web::json::value& headers, const std::string& name)
{
    // as_object throws if the logged headers are not a JSON object. The size check comes first so
    // std::equal never reads past the end of a shorter header name.
    for (const auto& header : headers.as_object()) {
        if (header.first.size() == name.size() &&
            std::equal(name.begin(), name.end(), header.first.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                   std::tolower(static_cast<unsigned char>(b)); })) {
            return header.second.as_string();
        }
    }
    return std::nullopt;
}

}  // namespace

// Each export is resolved on its own, so one missing name fails the test but leaves the other nine
// usable.
ModuleExports::ModuleExports(const LoadedModule& module)
{
    resolve(module, openSession, "SqlCryptOpenSession");
    resolve(module, closeSession, "SqlCryptCloseSession");
    resolve(module, createKey, "SqlCryptCreateKey");
    resolve(module, dropKey, "SqlCryptDropKey");
    resolve(module, encrypt, "SqlCryptEncrypt");
    resolve(module, decrypt, "SqlCryptDecrypt");
    resolve(module, exportKey, "SqlCryptExportKey");
    resolve(module, keyInfoByKeyId, "SqlCryptGetKeyInfoByKeyId");
    resolve(module, keyInfoByName, "SqlCryptGetKeyInfoByName");
    resolve(module, keyInfoByThumb, "SqlCryptGetKeyInfoByThumb");
}

// For example, method "GET", path "/v1/x" and query "a=1" give "GET /v1/x?a=1"; an empty query
// adds nothing.
std::string LoggedRequest::line() const { return method + " " + path + (query.empty() ? "" : "?" + query); }

std::u16string utf16(const std::string& text) { return utility::conversions::utf8_to_utf16(text); }

std::string utf8(const std::u16string& text) { return utility::conversions::utf16_to_utf8(text); }

// The size counts bytes, not characters: "ledger" has 6 characters and gives a size of 12. The
// buffer points into name, so name must outlive every call that uses it.
EkmCountedBuffer nameBuffer(std::u16string& name)
{
    return {static_cast<uint32_t>(name.size() * sizeof(char16_t)), name.data()};
}

EkmCountedBuffer bufferOf(std::vector<unsigned char>& bytes)
{
    return {static_cast<uint32_t>(bytes.size()), bytes.data()};
}

EkmCountedBuffer bufferOf(Thumbprint& thumbprint)
{
    return {static_cast<uint32_t>(thumbprint.size()), thumbprint.data()};
}

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The test's own login is not part of what the module sent.
ExportsTest::ExportsTest(KeyServerProcess::Options options) : server(std::move(options)) { clearRequests(); }

KeyServerProcess::Options ExportsTest::serverOptions()
{
    KeyServerProcess::Options options;
    // The administrator's pair is registered as well, since KeyServerAdmin logs in with it when
    // the fixture is built.
    options.roles = {{utf8(payrollRole.roleId), utf8(payrollRole.secretId)},
                     {utf8(auditRole.roleId), utf8(auditRole.secretId)},
                     {KeyServerAdmin::roleId, KeyServerAdmin::secretId}};
    return options;
}

std::string ExportsTest::config(const std::string& members) const
{
    // The members text is spliced in raw, so it must already be valid JSON object members. For
    // example, `"enableTrace":true` gives {"kestromApiBaseUrl":"<base url>","enableTrace":true},
    // and an empty string leaves only the URL member.
    return R"({"kestromApiBaseUrl":")" + server.baseUrl() + "\"" + (members.empty() ? "" : "," + members) + "}";
}

void ExportsTest::load(const std::string& members, uint8_t level)
{
    data.writeConfig(config(members));
    // The recorder is made before the module loads, so it hears events from the load itself. Level
    // 0 leaves the recorder null, and any recorder-> use in a test then needs a nonzero level.
    recorder = level == 0 ? nullptr : std::make_unique<EventRecorder>(level);
    module = std::make_unique<LoadedModule>(TemporaryDataFolder::modulePath());
    // ASSERT_TRUE returns only from load, not from the test, so on failure ekm keeps its earlier
    // pointers.
    ASSERT_TRUE(module->loaded()) << "load error " << module->loadError();
    ekm = ModuleExports(*module);
}

void ExportsTest::unload()
{
    if (module) module->unload();
    // Resetting to default-constructed exports nulls every pointer into the unloaded module.
    ekm = ModuleExports();
}

SessionRecord ExportsTest::openSession(const Credentials& credentials)
{
    // nameBuffer needs mutable strings that live through the call, so the credentials are copied
    // into locals first.
    std::u16string roleId = credentials.roleId;
    std::u16string secretId = credentials.secretId;
    EkmAuthInfo auth{nameBuffer(roleId), nameBuffer(secretId)};
    SessionRecord session;
    // handle() points at the session's own bytes, and the record is returned by value once the
    // module has written them.
    EXPECT_EQ(EkmResult::Success, ekm.openSession(&auth, session.handle()));
    return session;
}

void ExportsTest::closeSession(SessionRecord& session)
{
    EXPECT_EQ(EkmResult::Success, ekm.closeSession(session.handle(), 0));
}

Thumbprint ExportsTest::createKey(SessionRecord& session, const std::u16string& name)
{
    std::u16string text = name;
    EkmCountedBuffer keyName = nameBuffer(text);
    // The thumbprint starts zeroed, and the module writes the key's thumbprint into it through
    // keyId.
    Thumbprint thumbprint{};
    EkmCountedBuffer keyId = bufferOf(thumbprint);
    EXPECT_EQ(EkmResult::Success, ekm.createKey(session.handle(), &keyName, 1, 0, &keyId)) << utf8(name);
    return thumbprint;
}

EkmResult ExportsTest::encrypt(SessionRecord& session, Thumbprint thumbprint, std::vector<unsigned char> plaintext,
                               std::vector<unsigned char>& ciphertext, uint32_t room)
{
    return transform(ekm.encrypt, session, thumbprint, std::move(plaintext), ciphertext, room);
}

EkmResult ExportsTest::decrypt(SessionRecord& session, Thumbprint thumbprint, std::vector<unsigned char> ciphertext,
                               std::vector<unsigned char>& plaintext, uint32_t room)
{
    return transform(ekm.decrypt, session, thumbprint, std::move(ciphertext), plaintext, room);
}

EkmResult ExportsTest::transform(decltype(&SqlCryptEncrypt) function, SessionRecord& session, Thumbprint thumbprint,
                                 std::vector<unsigned char> input, std::vector<unsigned char>& output, uint32_t room)
{
    EkmCountedBuffer keyId = bufferOf(thumbprint);
    EkmCountedBuffer in = bufferOf(input);
    // The output is sized to room zero bytes, and out.size starts as room. The module reports the
    // written length back through out.size; for example, with room 4096 and 300 bytes written,
    // output ends at 300 bytes. On any failure it ends empty.
    output.assign(room, 0);
    EkmCountedBuffer out = bufferOf(output);
    const EkmResult result = function(session.handle(), &keyId, 0, nullptr, 0, &in, &out);
    output.resize(result == EkmResult::Success ? out.size : 0);
    return result;
}

Thumbprint ExportsTest::startWithCachedKey(SessionRecord& session, const std::u16string& name)
{
    load();
    session = openSession();
    const Thumbprint key = createKey(session, name);
    // The lookup by thumbprint is the step that puts the key into the key cache.
    EXPECT_EQ(EkmResult::Success, keyInfoByThumb(session, key).result);
    // Clearing last leaves the test with no requests or events from its setup.
    clearRequests();
    if (recorder) recorder->clear();
    return key;
}

namespace {

template <typename Call>
KeyInformation readKeyInfo(Call call)
{
    // The name is prefilled with '#' over 256 characters (512 bytes), and the class and flags
    // start at -1, so any field the export leaves untouched shows its sentinel.
    std::vector<char16_t> name(256, u'#');
    Thumbprint thumbprint{};
    EkmKeyInfo info{{static_cast<uint32_t>(name.size() * sizeof(char16_t)), name.data()},
                    {static_cast<uint32_t>(thumbprint.size()), thumbprint.data()},
                    -1,
                    -1};
    // Braced initializers run left to right, so call(&info) completes before info.keyClass and
    // info.keyFlags are read.
    KeyInformation answer{call(&info), {}, {}, info.keyClass, info.keyFlags};
    if (answer.result == EkmResult::Success) {
        // On return name.size is in bytes: 14 bytes gives the 7 characters of "payroll".
        answer.name.assign(name.data(), info.name.size / sizeof(char16_t));
        EXPECT_EQ(16u, info.keyId.size);
        answer.thumbprint = thumbprint;
    }
    return answer;
}

}  // namespace

KeyInformation ExportsTest::keyInfoByName(SessionRecord& session, std::u16string name)
{
    EkmCountedBuffer keyName = nameBuffer(name);
    // keyName points into the by-value parameter name, which lives until the lambda has run.
    return readKeyInfo([&](EkmKeyInfo* info) { return ekm.keyInfoByName(session.handle(), &keyName, info); });
}

KeyInformation ExportsTest::keyInfoByKeyId(SessionRecord& session, uint32_t keyId)
{
    return readKeyInfo([&](EkmKeyInfo* info) { return ekm.keyInfoByKeyId(session.handle(), keyId, info); });
}

KeyInformation ExportsTest::keyInfoByThumb(SessionRecord& session, Thumbprint thumbprint)
{
    EkmCountedBuffer keyId = bufferOf(thumbprint);
    return readKeyInfo([&](EkmKeyInfo* info) { return ekm.keyInfoByThumb(session.handle(), &keyId, info); });
}

std::vector<LoggedRequest> ExportsTest::moduleRequests() const
{
    const web::json::value log = server.requests();
    std::vector<LoggedRequest> requests;
    for (const web::json::value& entry : log.as_array()) {
        const web::json::value& headers = entry.at("headers");
        // The marker header tags KeyServerAdmin's requests; skipping them leaves only what the
        // module sent.
        if (headerOf(headers, KeyServerAdmin::marker)) continue;
        // A logged entry without a body becomes "". A missing token or namespace header stays
        // nullopt, so tests can tell an absent header from an empty one.
        requests.push_back({entry.at("method").as_string(), entry.at("path").as_string(),
                            entry.at("query").as_string(), entry.has_field("body") ? entry.at("body").as_string() : "",
                            headerOf(headers, "X-Kestrom-Token"), headerOf(headers, "X-Kestrom-Namespace")});
    }
    return requests;
}

std::vector<std::string> ExportsTest::moduleRequestLines() const
{
    std::vector<std::string> lines;
    for (const LoggedRequest& request : moduleRequests()) lines.push_back(request.line());
    return lines;
}
