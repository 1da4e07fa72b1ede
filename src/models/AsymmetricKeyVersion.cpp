/*
 * A value record whose valid flag tells a version read from the server apart from the default
 * placeholder. Only the three-string constructor sets the flag to true, and the getters return
 * copies.
 */
#include "models/AsymmetricKeyVersion.h"

#include <utility>

AsymmetricKeyVersion::AsymmetricKeyVersion() : valid(false) {}

// The arguments are taken by value and moved into the fields.
AsymmetricKeyVersion::AsymmetricKeyVersion(std::u16string creation_time, std::u16string name,
                                           std::u16string public_key)
    : creation_time(std::move(creation_time)), name(std::move(name)), public_key(std::move(public_key)), valid(true)
{
}

std::u16string AsymmetricKeyVersion::getCreationTime() const { return creation_time; }

std::u16string AsymmetricKeyVersion::getName() const { return name; }

std::u16string AsymmetricKeyVersion::getPublicKey() const { return public_key; }

bool AsymmetricKeyVersion::getIsValid() const { return valid; }
