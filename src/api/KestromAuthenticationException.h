// Thrown when the Sentrel login after a 403 is refused; the one failure that leaves the API client
// as an exception. The key exports turn it into result 2051.
#pragma once

#include <exception>

class KestromAuthenticationException : public std::exception {
public:
    const char* what() const noexcept override;
};
