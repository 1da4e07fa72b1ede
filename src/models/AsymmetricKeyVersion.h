// One version of a server key as the key server describes it. Plain value record.
#pragma once

#include <string>

class AsymmetricKeyVersion {
public:
    // The empty entry that stands for a missing version: three empty strings, not valid.
    AsymmetricKeyVersion();
    // A version read from the server: valid.
    AsymmetricKeyVersion(std::u16string creation_time, std::u16string name, std::u16string public_key);

    std::u16string getCreationTime() const;
    std::u16string getName() const;
    std::u16string getPublicKey() const;
    bool getIsValid() const;

private:
    std::u16string creation_time;
    std::u16string name;
    std::u16string public_key;
    bool valid;
};
