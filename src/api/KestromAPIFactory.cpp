/*
 * Holds the process-wide factory, which builds each client from the settings read at call time. A
 * namespace that cannot go into a header is refused before any client exists.
 */
#include "api/KestromAPIFactory.h"

#include <cassert>
#include <stdexcept>
#include <utility>

#include "Configuration.h"
#include "api/KestromAPIClient.h"
#include "api/SentrelCredentials.h"
#include "helpers/HeaderValue.h"
#include "helpers/TracePoint.h"

// Lives until static destruction or until Initialize replaces it.
std::unique_ptr<KestromAPIFactory> KestromAPIFactory::instance;

KestromAPIFactory::KestromAPIFactory(std::u16string baseUrl) : baseUrl(std::move(baseUrl)) {}

void KestromAPIFactory::Initialize(std::u16string baseUrl)
{
    instance = std::make_unique<KestromAPIFactory>(std::move(baseUrl));
}

KestromAPIFactory* KestromAPIFactory::GetInstance() { return instance.get(); }

std::unique_ptr<IKestromAPIClient> KestromAPIFactory::GetUnique(Session* session)
{
    // Checked only when assertions are compiled in.
    assert(session != nullptr);
    Configuration* config = Configuration::getInstance(u"config");
    // No default is given, so a missing setting throws the store's error before any client exists.
    const std::u16string kestromApiBaseUrl = config->getString(u"kestromApiBaseUrl");
    const std::u16string kestromNamespace = config->getString(u"namespace", u"");
    // Every request of the client would carry it: no client is made, so nothing is sent and no retry
    // waits on a setting that cannot change while the module runs.
    if (!fitsInHeader(kestromNamespace)) {
        // Propagates to the caller of GetUnique; no client is returned.
        throw std::invalid_argument("The namespace setting holds a CR, LF or NUL character");
    }
    const std::u16string sentrelMountPath = config->getString(u"sentrelMountPath", u"sentrel");
    const std::u16string ferrowMountPath = config->getString(u"ferrowMountPath", u"ferrow");
    // Taken from the session when the client is built; the client keeps them for its life.
    SentrelCredentials credentials(session->getUserIdentity(), session->getSecret());

    // The trace holds the four settings and none of the credentials.
    writeTrace([&] {
        return u"KestromAPIClient::GetUnique: kestromApiBaseUrl=" + kestromApiBaseUrl + u", " +
               u"kestromNamespace=" + kestromNamespace + u", " + u"sentrelMountPath=" + sentrelMountPath + u", " +
               u"ferrowMountPath=" + ferrowMountPath;
    });

    return std::make_unique<KestromAPIClient>(kestromApiBaseUrl, kestromNamespace, sentrelMountPath,
                                              ferrowMountPath, std::move(credentials));
}
