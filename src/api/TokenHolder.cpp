/*
 * Keeps one token per (role id, secret id) pair in a map guarded by a Win32 critical section,
 * inside a process-wide instance that is created lazily. GetInstance takes a lock-free path once
 * the instance pointer has been published, and otherwise creates the instance under the mutex.
 * Initialize swaps in an empty instance. GetToken falls back to the placeholder text for a pair it
 * does not know.
 */
#include "api/TokenHolder.h"

#include "utils/CriticalSection.h"

const char16_t* const TokenHolder::Placeholder = u"NoLoginToken";

std::unique_ptr<TokenHolder> TokenHolder::instanceHolder;
std::atomic<TokenHolder*> TokenHolder::instancePointer{nullptr};
std::mutex TokenHolder::instanceMutex;

TokenHolder::TokenHolder() { InitializeCriticalSection(&lock); }

TokenHolder::~TokenHolder() { DeleteCriticalSection(&lock); }

TokenHolder* TokenHolder::GetInstance()
{
    TokenHolder* holder = instancePointer.load(std::memory_order_acquire);
    if (holder != nullptr) {
        return holder;
    }
    std::lock_guard<std::mutex> guard(instanceMutex);
    // Checked again under the mutex because another thread may have created the holder between the
    // load and the lock.
    if (!instanceHolder) {
        instanceHolder = std::make_unique<TokenHolder>();
        // Published only after construction, with a release store that pairs with the acquire load
        // on the fast path.
        instancePointer.store(instanceHolder.get(), std::memory_order_release);
    }
    return instanceHolder.get();
}

void TokenHolder::Initialize()
{
    std::lock_guard<std::mutex> guard(instanceMutex);
    // Publish the fresh holder before the old one goes, so the pointer never names a destroyed one.
    std::unique_ptr<TokenHolder> fresh = std::make_unique<TokenHolder>();
    instancePointer.store(fresh.get(), std::memory_order_release);
    instanceHolder = std::move(fresh);
}

std::u16string TokenHolder::GetToken(const std::u16string& roleId, const std::u16string& secretId)
{
    CriticalSection guard(&lock);
    guard.lock();
    const auto entry = tokens.find({roleId, secretId});
    return entry == tokens.end() ? std::u16string(Placeholder) : entry->second;
}

void TokenHolder::SetToken(const std::u16string& roleId, const std::u16string& secretId, std::u16string token)
{
    CriticalSection guard(&lock);
    guard.lock();
    // operator[] inserts a missing pair or overwrites the pair's old token.
    tokens[{roleId, secretId}] = std::move(token);
}
