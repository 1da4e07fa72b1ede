/*
 * Writes the single flag given at construction as a JSON boolean member of a fresh object.
 */
#include "models/ConfigKeyPayload.h"

ConfigKeyPayload::ConfigKeyPayload(bool deletion_allowed) : deletion_allowed(deletion_allowed) {}

web::json::value ConfigKeyPayload::toJson() const
{
    web::json::value json;
    json[U("deletion_allowed")] = web::json::value::boolean(deletion_allowed);
    return json;
}
