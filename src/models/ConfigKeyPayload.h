/*
 * A request body that carries one deletion flag, fixed at construction, with no setter to change
 * it.
 */
#pragma once

#include "models/IExportableAsJson.h"

class ConfigKeyPayload : public IExportableAsJson {
public:
    explicit ConfigKeyPayload(bool deletion_allowed);
    // {"deletion_allowed": true|false}
    web::json::value toJson() const override;

private:
    bool deletion_allowed;
};
