#include "Configuration.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

#include "FerrowKestromEvent.h"
#include "utils/CriticalSection.h"
#include "utils/TextConversion.h"

namespace {

// The stores by name. Only start-up and shut-down change it; the module stays mapped after an
// unload, so shut-down empties it for the next load.
std::map<std::u16string, std::unique_ptr<Configuration>> registry;

std::filesystem::path filePath(const std::u16string& path) { return std::filesystem::path(path); }

bool writeAll(int descriptor, const std::string& bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (result < 0) return false;
        written += static_cast<size_t>(result);
    }
    return true;
}

// Replaces the file at path with bytes: a reader, a crash or a full disk sees either the old file
// or the whole new one, never a truncated one. Returns false and leaves the old file when any step
// fails.
bool replaceFile(const std::filesystem::path& path, const std::string& bytes)
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = path;
    temporary += "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";

    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) return false;
    const bool written = writeAll(descriptor, bytes) && ::fsync(descriptor) == 0;
    const bool closed = ::close(descriptor) == 0;
    std::error_code error;
    if (written && closed) {
        std::filesystem::rename(temporary, path, error);
        if (!error) return true;
    }
    std::filesystem::remove(temporary, error);
    return false;
}

// The library writes a number beyond the range of a double (which it reads from "1e400" as infinity)
// as "inf", which no JSON reader takes.
bool readsBack(const std::string& text)
{
    try {
        web::json::value::parse(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

Configuration::Configuration(std::u16string path) : path(std::move(path)), root(web::json::value::object())
{
    InitializeCriticalSection(&lock);
}

Configuration::~Configuration() { DeleteCriticalSection(&lock); }

bool Configuration::initialize(std::u16string path, std::u16string name, bool createIfMissing)
{
    auto store = std::make_unique<Configuration>(path);
    if (!std::filesystem::exists(filePath(path))) {
        if (!createIfMissing) return false;
        store->save();
    }
    registry.emplace(std::move(name), std::move(store));
    return true;
}

void Configuration::loadAll()
{
    for (auto& entry : registry) entry.second->loadFromFile();
}

Configuration* Configuration::getInstance(std::u16string name)
{
    auto found = registry.find(name);
    if (found == registry.end()) throw std::out_of_range("invalid map<K, T> key");
    return found->second.get();
}

void Configuration::cleanup(std::u16string name) { registry.erase(name); }

void Configuration::loadFromFile()
{
    CriticalSection guard(&lock);
    guard.lock();

    std::ifstream stream(filePath(path), std::ios::in | std::ios::binary);
    skipUtf8Bom(stream);
    std::string bytes;
    if (stream) bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    if (bytes.empty()) return;

    // Text that is not UTF-8 is refused like a syntax error; the conversion throws std::range_error.
    toUtf16(bytes);
    root = web::json::value::parse(bytes);
}

void Configuration::save()
{
    CriticalSection guard(&lock);
    guard.lock();
    const std::string text = root.serialize();
    // The old file still reads; a text that does not would stop the next start-up.
    if (!readsBack(text)) return;
    replaceFile(filePath(path), text);
}

void Configuration::add(std::u16string key, const web::json::value& value)
{
    CriticalSection guard(&lock);
    guard.lock();
    root[toUtf8(key)] = value;
}

std::u16string Configuration::getString(std::u16string key)
{
    CriticalSection guard(&lock);
    guard.lock();
    const std::string name = toUtf8(key);
    if (!root.has_string_field(name)) {
        throw std::runtime_error("Configuration does not contains a valid property " + name);
    }
    return toUtf16(root.at(name).as_string());
}

std::u16string Configuration::getString(std::u16string key, std::u16string dflt)
{
    CriticalSection guard(&lock);
    guard.lock();
    const std::string name = toUtf8(key);
    if (!root.has_string_field(name)) return dflt;
    return toUtf16(root.at(name).as_string());
}

bool Configuration::getBool(std::u16string key, bool dflt)
{
    CriticalSection guard(&lock);
    guard.lock();
    const std::string name = toUtf8(key);
    if (!root.has_boolean_field(name)) return dflt;
    return root.at(name).as_bool();
}

web::json::value Configuration::getJson(std::u16string key)
{
    CriticalSection guard(&lock);
    guard.lock();
    return root[toUtf8(key)];
}

void skipUtf8Bom(std::istream& stream)
{
    const int first = stream.get();
    const int second = stream.get();
    const int third = stream.get();
    if (first == 0xEF && second == 0xBB && third == 0xBF) return;
    stream.seekg(0);
}

bool traceEnabled()
{
    bool enableTrace = false;
    try {
        enableTrace = Configuration::getInstance(u"config")->getBool(u"enableTrace", false);
    } catch (const std::out_of_range&) {
        // No store "config" outside a successful start-up: no traces either.
        return false;
    }
    return enableTrace && infoEventsEnabled();
}
