#pragma once

#include <cstdint>
#include <vector>

#include "models/ResponseBase.h"

class DecryptDataResponse : public ResponseBase {
public:
    DecryptDataResponse();
    // "plaintext" is decoded from padded standard Base64.
    void fromJson(web::json::value json) override;

    std::vector<uint8_t> plaintext;
};
