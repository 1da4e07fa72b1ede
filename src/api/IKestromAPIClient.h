// The seam through which the key repository reaches the key server. Each request operation returns
// 0 when the server answered with success and the response was filled, -1 when the call failed (the
// status and error text are then in the response). KestromAuthenticationException passes through;
// failures before anything is sent (bad key name, bad URL, unknown key type) are exceptions too.
#pragma once

#include <string>

#include "models/CreateKeyPayload.h"
#include "models/IExportableAsJson.h"
#include "models/ResponseBase.h"

class IKestromAPIClient {
public:
    virtual ~IKestromAPIClient() {}

    virtual int createKey(std::u16string name, CreateKeyPayload& payload, ResponseBase& response) = 0;
    virtual int deleteKey(std::u16string name, ResponseBase& response) = 0;
    virtual int encryptData(std::u16string name, IExportableAsJson& payload, ResponseBase& response) = 0;
    virtual int decryptData(std::u16string name, IExportableAsJson& payload, ResponseBase& response) = 0;
    virtual int configKey(std::u16string name, IExportableAsJson& payload, ResponseBase& response) = 0;
    virtual int getKey(std::u16string name, ResponseBase& response) = 0;
    virtual int listKeys(ResponseBase& response) = 0;
    virtual std::u16string getKestromApiBaseUrl() = 0;
};
