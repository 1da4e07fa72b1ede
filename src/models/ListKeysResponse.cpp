/*
 * Appends each key name after ResponseBase has read its fields. A missing or non-array keys member
 * adds nothing, and a non-string element throws after the names before it have already been
 * appended.
 */
#include "models/ListKeysResponse.h"

#include "utils/TextConversion.h"

ListKeysResponse::ListKeysResponse() = default;

void ListKeysResponse::fromJson(web::json::value json)
{
    ResponseBase::fromJson(json);
    if (!json.has_field(U("keys")) || !json.at(U("keys")).is_array()) {
        return;
    }
    for (const web::json::value& name : json.at(U("keys")).as_array()) {
        keys.push_back(toUtf16(name.as_string()));
    }
}

std::vector<std::u16string> ListKeysResponse::getKeys() const { return keys; }
