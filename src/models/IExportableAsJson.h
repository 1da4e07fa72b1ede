// A model that writes itself as a JSON object. Never destroyed through this interface.
#pragma once

#include <cpprest/json.h>

class IExportableAsJson {
public:
    virtual web::json::value toJson() const = 0;

protected:
    IExportableAsJson() = default;
    IExportableAsJson(const IExportableAsJson&) = default;
    IExportableAsJson(IExportableAsJson&&) = default;
    IExportableAsJson& operator=(const IExportableAsJson&) = default;
    IExportableAsJson& operator=(IExportableAsJson&&) = default;
    ~IExportableAsJson() = default;
};
