// What every key server answer carries: the HTTP status and the server's error text (or the request
// executor's failure text). Filled from the object under the answer's "data", to which the executor
// adds "statusCode" and, on failure, "errors".
#pragma once

#include <string>

#include "models/IImportableFromJson.h"

class ResponseBase : public IImportableFromJson {
public:
    ResponseBase();
    explicit ResponseBase(int32_t statusCode);

    // statusCode = "statusCode" as an integer; errors = "errors" only when it is a JSON string.
    void fromJson(web::json::value json) override;

    int32_t getStatusCode() const;
    std::u16string getErrors() const;
    void setErrors(std::u16string errors);

    int32_t statusCode;
    std::u16string errors;
};
