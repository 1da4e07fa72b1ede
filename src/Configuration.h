// A named store of one JSON document kept in a file, and the process-wide registry of stores.
// The module has two: "config" over config.json (its settings, never written) and "keyCache" over
// key_cache.json (written by the key cache). Every operation on a store holds the store's own lock
// for its whole duration; the registry itself is unlocked because only start-up and shut-down
// change it, which never run beside the exports. Lock order: the key cache's lock before a store's.
#pragma once

#include <istream>
#include <string>

#include <cpprest/json.h>

#include "win32/synch.h"

class Configuration {
public:
    explicit Configuration(std::u16string path);
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // Creates the store for the file and registers it under name (a name registered already keeps
    // its first store). A missing file is created holding "{}" with createIfMissing; without it the
    // result is false and nothing is registered. The file is not read here.
    static bool initialize(std::u16string path, std::u16string name, bool createIfMissing);
    // loadFromFile on every registered store in name order; stops at the first that throws.
    static void loadAll();
    // The store registered under name. Throws std::out_of_range("invalid map<K, T> key") otherwise.
    static Configuration* getInstance(std::u16string name);
    // Releases the store registered under name; unknown names are ignored.
    static void cleanup(std::u16string name);

    // Reads the file into the document (a byte-order mark is skipped). An empty, short or
    // unreadable file leaves the document as it was; invalid JSON throws and changes nothing.
    void loadFromFile();
    // Writes the document to the file as compact UTF-8 JSON. Failures are not reported; the old
    // file stays intact because the text goes to a temporary file that replaces it only when whole.
    // A document whose text could not be read again (a number beyond the range of a double) is
    // not written either.
    void save();
    // Sets the member key of the document to a copy of value.
    void add(std::u16string key, const web::json::value& value);
    // The string under key; throws std::runtime_error("Configuration does not contains a valid
    // property <key>") when there is none.
    std::u16string getString(std::u16string key);
    // The string under key, or dflt when there is no member key holding a string.
    std::u16string getString(std::u16string key, std::u16string dflt);
    // True when the member key holds the JSON boolean true; dflt when it is absent or not a boolean.
    bool getBool(std::u16string key, bool dflt);
    // A copy of the member key; a missing member is added as null and null is returned.
    web::json::value getJson(std::u16string key);

private:
    std::u16string path;
    web::json::value root;
    CRITICAL_SECTION lock;
};

// Skips a UTF-8 byte-order mark at the start of stream; otherwise seeks back to the start. A stream
// of fewer than three bytes is left exhausted in a failed state.
void skipUtf8Bom(std::istream& stream);

// The trace gate: enableTrace of the store "config" is true and informational events are enabled.
bool traceEnabled();
