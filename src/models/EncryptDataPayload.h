#pragma once

#include <cstdint>
#include <vector>

#include "models/IExportableAsJson.h"

class EncryptDataPayload : public IExportableAsJson {
public:
    explicit EncryptDataPayload(std::vector<uint8_t> plaintext);
    // {"plaintext": standard padded Base64 of the bytes}
    web::json::value toJson() const override;

private:
    std::vector<uint8_t> plaintext;
};
