#include "SessionRepository.h"

#include "utils/CountedBuffer.h"
#include "utils/CriticalSection.h"

namespace {

// Created by start-up and destroyed by shut-down; the module stays mapped after an unload, so
// Destroy must leave it null for the next load to start over.
std::unique_ptr<SessionRepository> instance;

}  // namespace

SessionRepository::SessionRepository() : lastId(0) { InitializeCriticalSection(&lock); }

SessionRepository::~SessionRepository() { DeleteCriticalSection(&lock); }

void SessionRepository::Initialize() { instance = std::make_unique<SessionRepository>(); }

SessionRepository* SessionRepository::GetInstance() { return instance.get(); }

void SessionRepository::Destroy() { instance.reset(); }

int SessionRepository::openSession(const EkmAuthInfo* auth)
{
    CriticalSection guard(&lock);
    guard.lock();
    std::u16string secret = toWString(auth->secret);
    std::u16string userIdentity = toWString(auth->userIdentity);
    // Counted without signed overflow; 2^31 sessions in one load is far beyond any host.
    const int id = static_cast<int>(static_cast<uint32_t>(lastId) + 1u);
    sessions.emplace(static_cast<uint32_t>(id),
                     std::make_shared<Session>(id, std::move(userIdentity), std::move(secret)));
    lastId = id;
    return id;
}

std::shared_ptr<Session> SessionRepository::getSession(int id)
{
    CriticalSection guard(&lock);
    guard.lock();
    auto found = sessions.find(static_cast<uint32_t>(id));
    if (found == sessions.end()) return nullptr;
    return found->second;
}

bool SessionRepository::closeSession(int id)
{
    CriticalSection guard(&lock);
    guard.lock();
    return sessions.erase(static_cast<uint32_t>(id)) != 0;
}
