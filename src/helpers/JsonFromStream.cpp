/*
 * The read and the parse sit in one try, so a failure of either falls through to the empty object.
 */
#include "helpers/JsonFromStream.h"

#include <exception>

#include "helpers/StreamToEnd.h"

web::json::value getJsonFromStream(concurrency::streams::istream stream)
{
    try {
        return web::json::value::parse(readStreamToEnd(stream));
    } catch (const std::exception&) {
        return web::json::value::object();
    }
}
