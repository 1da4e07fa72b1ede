#pragma once

#include <string>
#include <vector>

#include "models/ResponseBase.h"

class ListKeysResponse : public ResponseBase {
public:
    ListKeysResponse();
    // Appends the names of "keys" when it is an array; the list is not cleared first.
    void fromJson(web::json::value json) override;
    std::vector<std::u16string> getKeys() const;

    std::vector<std::u16string> keys;
};
