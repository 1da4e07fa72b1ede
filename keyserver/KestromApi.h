#pragma once

// KestromApi: the key server's REST API as the EKM module speaks it.
//
//   POST   v1/auth/<sentrel mount>/login   {"role_id","secret_id"} -> {"auth":{"client_token"}}
//   LIST   v1/<ferrow mount>/keys            -> {"data":{"keys":[names in creation order]}}
//   GET    v1/<ferrow mount>/keys/<name>     -> {"data":{"name","type","latest_version","deletion_allowed",
//                                                 "keys":{"1":{"creation_time","name","public_key"},...}}}
//   POST   v1/<ferrow mount>/keys/<name>     {"type":"rsa-2048"} -> the key, as GET answers it
//   DELETE v1/<ferrow mount>/keys/<name>     -> 204, no body
//   POST   v1/<ferrow mount>/keys/<name>/config  {"deletion_allowed":bool} -> the key
//   POST   v1/<ferrow mount>/keys/<name>/rotate  -> the key, with one more version
//   POST   v1/<ferrow mount>/encrypt/<name>[?key_version=n]  {"plaintext":"<Base64>"}
//                                            -> {"data":{"ciphertext":"kestrom:v<n>:<Base64>","key_version":n}}
//   POST   v1/<ferrow mount>/decrypt/<name>  {"ciphertext":"kestrom:v<n>:<Base64>"} -> {"data":{"plaintext"}}
//
// Everything but the login needs a token that the login issued for the namespace named by the
// header "X-Kestrom-Namespace" (none: the root namespace), sent as "X-Kestrom-Token"; otherwise
// 403 {"errors":["permission denied"]}. Key names are one percent-encoded path segment each.
// A "key_version" that is empty or 0 means the latest version.

#include "KeyStore.h"
#include "ReceivedRequest.h"
#include "Reply.h"
#include "TokenTable.h"

#include <string>
#include <vector>

class KestromApi {
public:
    KestromApi(KeyStore& keys, TokenTable& tokens, const std::string& sentrelMount, const std::string& ferrowMount);

    // Answers one request; routePath is its raw path below the server's base path.
    Reply answer(const ReceivedRequest& request, const std::string& routePath);

private:
    Reply route(const ReceivedRequest& request, const std::vector<std::string>& segments);
    Reply logIn(const ReceivedRequest& request, const std::string& space);
    Reply ferrow(const ReceivedRequest& request, const std::vector<std::string>& route, const std::string& space);
    Reply keyOperation(const ReceivedRequest& request, const std::string& name, const std::string& space);
    Reply encrypt(const ReceivedRequest& request, const std::string& name, const std::string& space);
    Reply decrypt(const ReceivedRequest& request, const std::string& name, const std::string& space);

    KeyStore& keys_;
    TokenTable& tokens_;
    std::vector<std::string> loginRoute_;
    std::vector<std::string> ferrowRoute_;
};
