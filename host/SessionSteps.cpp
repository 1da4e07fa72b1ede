// open-session and close-session. The session id lives in the host's session record, which later
// steps pass on.
#include <cstring>
#include <stdexcept>

#include "Credentials.h"
#include "Steps.h"
#include "Utf16.h"

namespace {

int32_t sessionId(const HostState& state)
{
    int32_t id = 0;
    // The session id is the first 4 bytes of the record, copied in host byte order.
    std::memcpy(&id, state.sessionRecord.data(), sizeof(id));
    return id;
}

bool openSession(HostState& state, const std::string&)
{
    std::u16string roleId;
    std::u16string secretId;
    // Credentials are read and converted before the module is called, so a bad credentials file or
    // a missing name fails the step without opening a session.
    try {
        const Credentials credentials = readCredentials(state.credentialsFile);
        roleId = toUtf16(credentials.roleId);
        secretId = toUtf16(credentials.secretId);
    } catch (const std::exception& error) {
        state.out << "open-session: " << error.what() << "\n";
        return false;
    }
    // authInfo points into roleId and secretId, which stay alive through the call.
    EkmAuthInfo authInfo{countedText(roleId), countedText(secretId)};
    const EkmResult result = state.exports.openSession(&authInfo, state.sessionRecord.data());
    printResult(state, "open-session", result);
    if (result != EkmResult::Success) return false;
    state.out << "  session id: " << sessionId(state) << "\n";
    return true;
}

bool closeSession(HostState& state, const std::string&)
{
    const EkmResult result = state.exports.closeSession(state.sessionRecord.data(), 0);
    printResult(state, "close-session", result);
    if (result != EkmResult::Success) return false;
    // The id is read from the record after the close, showing what the module left there.
    state.out << "  session id: " << sessionId(state) << "\n";
    return true;
}

}  // namespace

std::vector<StepDefinition> sessionSteps()
{
    return {
        {"open-session", "open a session with the credentials (EKM_ROLE_ID, EKM_SECRET_ID)", openSession},
        {"close-session", "close the session opened last", closeSession},
    };
}
