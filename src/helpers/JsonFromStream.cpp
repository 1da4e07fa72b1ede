#include "helpers/JsonFromStream.h"

#include <exception>
#include <string>

#include <cpprest/containerstream.h>

web::json::value getJsonFromStream(concurrency::streams::istream stream)
{
    try {
        concurrency::streams::container_buffer<std::string> buffer;
        stream.read_to_end(buffer).get();
        return web::json::value::parse(buffer.collection());
    } catch (const std::exception&) {
        return web::json::value::object();
    }
}
