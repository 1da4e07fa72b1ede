/*
 * Holds the key type in UTF-16 and converts it to UTF-8 only when toJson builds the object, so
 * setType can still replace it until then.
 */
#include "models/CreateKeyPayload.h"

#include <utility>

#include "utils/TextConversion.h"

CreateKeyPayload::CreateKeyPayload(std::u16string type) : type(std::move(type)) {}

std::u16string CreateKeyPayload::getType() const { return type; }

void CreateKeyPayload::setType(std::u16string type) { this->type = std::move(type); }

web::json::value CreateKeyPayload::toJson() const
{
    web::json::value json;
    json[U("type")] = web::json::value::string(toUtf8(type));
    return json;
}
