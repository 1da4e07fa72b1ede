// The process-wide factory of key server clients. Every key-repository operation asks it for a new
// client, built from the store "config" as it is at that moment and from the session's two
// credential strings (the user identity as Sentrel role id, the secret as secret id). GetUnique
// changes nothing and may run on several threads at once; Initialize runs only during start-up.
#pragma once

#include <memory>
#include <string>

#include "Session.h"
#include "api/IKestromAPIClient.h"
#include "api/IKestromAPIFactory.h"

class KestromAPIFactory final : public IKestromAPIFactory {
public:
    explicit KestromAPIFactory(std::u16string baseUrl);
    KestromAPIFactory(const KestromAPIFactory&) = delete;
    KestromAPIFactory& operator=(const KestromAPIFactory&) = delete;

    // Makes a new factory the process-wide one; a factory made before is destroyed.
    // REQUIRES: no other thread uses the factory (start-up only).
    static void Initialize(std::u16string baseUrl);
    // The process-wide factory, not owned by the caller; null before Initialize.
    static KestromAPIFactory* GetInstance();

    // REQUIRES: session is not null. Reads kestromApiBaseUrl (its absence throws the store's
    // error), namespace, sentrelMountPath and ferrowMountPath with their defaults.
    std::unique_ptr<IKestromAPIClient> GetUnique(Session* session) override;

private:
    // The base URL start-up read; clients take the setting afresh instead.
    std::u16string baseUrl;

    static std::unique_ptr<KestromAPIFactory> instance;
};
