#pragma once

#include "models/ResponseBase.h"

class LoginResponse : public ResponseBase {
public:
    LoginResponse();
    // Reads only "client_token" of the answer's "auth" object.
    void fromJson(web::json::value json) override;
    std::u16string getClientToken() const;

    std::u16string client_token;
};
