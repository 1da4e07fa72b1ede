// A model that fills itself from a JSON value. Never destroyed through this interface.
#pragma once

#include <cpprest/json.h>

class IImportableFromJson {
public:
    // Reads members by name; a missing or wrongly typed member throws the JSON library's exception,
    // and what was assigned before it stays.
    virtual void fromJson(web::json::value json) = 0;

protected:
    IImportableFromJson() = default;
    IImportableFromJson(const IImportableFromJson&) = default;
    IImportableFromJson(IImportableFromJson&&) = default;
    IImportableFromJson& operator=(const IImportableFromJson&) = default;
    IImportableFromJson& operator=(IImportableFromJson&&) = default;
    ~IImportableFromJson() = default;
};
