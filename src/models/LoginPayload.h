/*
 * A login request body built from a role id and secret id pair, which is fixed at construction.
 */
#pragma once

#include <string>

#include "models/IExportableAsJson.h"

class LoginPayload : public IExportableAsJson {
public:
    LoginPayload(std::u16string role_id, std::u16string secret_id);
    // {"role_id": ..., "secret_id": ...}
    web::json::value toJson() const override;

private:
    std::u16string role_id;
    std::u16string secret_id;
};
