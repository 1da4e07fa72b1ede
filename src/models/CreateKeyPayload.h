/*
 * A request body that names the type of key to create; the type can be replaced before the body is
 * written.
 */
#pragma once

#include <string>

#include "models/IExportableAsJson.h"

class CreateKeyPayload : public IExportableAsJson {
public:
    explicit CreateKeyPayload(std::u16string type);
    std::u16string getType() const;
    void setType(std::u16string type);
    // {"type": type}
    web::json::value toJson() const override;

private:
    std::u16string type;
};
