#include "models/ResponseBase.h"

#include <utility>

#include "utils/TextConversion.h"

ResponseBase::ResponseBase() : ResponseBase(0) {}

ResponseBase::ResponseBase(int32_t statusCode) : statusCode(statusCode) {}

void ResponseBase::fromJson(web::json::value json)
{
    statusCode = json[U("statusCode")].as_integer();
    // The server usually sends its errors as an array; only a plain text is taken over.
    const web::json::value& serverErrors = json[U("errors")];
    if (serverErrors.is_string()) {
        errors = toUtf16(serverErrors.as_string());
    }
}

int32_t ResponseBase::getStatusCode() const { return statusCode; }

std::u16string ResponseBase::getErrors() const { return errors; }

void ResponseBase::setErrors(std::u16string errors) { this->errors = std::move(errors); }
