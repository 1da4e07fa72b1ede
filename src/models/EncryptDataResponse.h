/*
 * The result of an encryption request: the ciphertext text plus the key version number that the
 * server reports.
 */
#pragma once

#include "models/ResponseBase.h"

class EncryptDataResponse : public ResponseBase {
public:
    EncryptDataResponse();
    void fromJson(web::json::value json) override;

    std::u16string ciphertext;
    int32_t key_version;  // -1 until read
};
