#pragma once

#include <cpprest/json.h>
#include <cpprest/streams.h>

// Reads the whole stream and parses it as UTF-8 JSON. Anything that goes wrong on the way (a read
// failure, an empty body, text that is not JSON or has something after the value) yields an empty
// JSON object instead: the caller decides by the status, not by the body.
web::json::value getJsonFromStream(concurrency::streams::istream stream);
