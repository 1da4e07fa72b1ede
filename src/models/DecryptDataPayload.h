#pragma once

#include <cstdint>
#include <vector>

#include "models/IExportableAsJson.h"

class DecryptDataPayload : public IExportableAsJson {
public:
    explicit DecryptDataPayload(std::vector<uint8_t> ciphertext);
    // {"ciphertext": one character U+0000-U+00FF per byte}: the ciphertext text an encryption
    // returned, stored by the host one byte per character.
    web::json::value toJson() const override;

private:
    std::vector<uint8_t> ciphertext;
};
