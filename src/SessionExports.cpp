// The exports that open and close the host's sessions. The session id travels in the first four
// bytes of the host's session record.
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "Configuration.h"
#include "FerrowKestromEvent.h"
#include "SessionRepository.h"
#include "SqlCryptExports.h"
#include "utils/TextConversion.h"

namespace {

constexpr int noSession = -1;

// A counted buffer that claims bytes but has nowhere to read them from.
bool unreadable(const EkmCountedBuffer& buffer) { return buffer.data == nullptr && buffer.size > 0; }

void traceSession(const char16_t* what, int id)
{
    if (!traceEnabled()) return;
    const std::u16string text = what + toUtf16(std::to_string(static_cast<uint32_t>(id)));
    writeEvent(TraceMessage, text.c_str());
}

void reportOpenFailure(const std::exception* error)
{
    if (!errorEventsEnabled()) return;
    std::u16string text = u"SqlCryptOpenSession unhandled exception";
    if (error != nullptr) {
        try {
            text += u": " + toUtf16(error->what());
        } catch (const std::range_error&) {
            // A message that is not UTF-8 cannot be shown; the event goes out without it.
        }
    }
    writeEvent(GenericError, text.c_str());
}

// Closes the session that a failed open had already registered, so that none stays open, and
// reports the failure. Lets nothing out: it runs inside the export's handlers.
void abandonOpen(SessionRepository& sessions, int id, const std::exception* error) noexcept
{
    try {
        if (id != noSession) sessions.closeSession(id);
        reportOpenFailure(error);
    } catch (...) {
        // A failure while reporting a failure has nowhere left to go.
    }
}

}  // namespace

EkmResult SqlCryptOpenSession(const EkmAuthInfo* authInfo, EkmSessionHandle handle)
{
    if (handle == nullptr || authInfo == nullptr) return EkmResult::InvalidArgument;
    if (unreadable(authInfo->userIdentity) || unreadable(authInfo->secret)) return EkmResult::InvalidArgument;
    SessionRepository* sessions = SessionRepository::GetInstance();
    if (sessions == nullptr) return EkmResult::Failure;

    int id = noSession;
    try {
        id = sessions->openSession(authInfo);
        std::memcpy(handle, &id, sizeof(id));
        traceSession(u"Session Open success: id=", id);
        return EkmResult::Success;
    } catch (const std::exception& error) {
        abandonOpen(*sessions, id, &error);
        return EkmResult::Failure;
    } catch (...) {
        abandonOpen(*sessions, id, nullptr);
        return EkmResult::Failure;
    }
}

EkmResult SqlCryptCloseSession(EkmSessionHandle handle, uint8_t /*flag*/)
{
    if (handle == nullptr) return EkmResult::InvalidArgument;
    int id = 0;
    std::memcpy(&id, handle, sizeof(id));
    SessionRepository* sessions = SessionRepository::GetInstance();
    if (sessions == nullptr) return EkmResult::NotFound;
    try {
        if (!sessions->closeSession(id)) return EkmResult::NotFound;
        traceSession(u"Session Close success: id=", id);
        return EkmResult::Success;
    } catch (...) {
        return EkmResult::Failure;
    }
}
