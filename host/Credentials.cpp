/*
 * Reads the role id and secret id from an optional NAME=value file, falling back to the
 * environment name by name. A value in the file wins over the environment, each name may appear in
 * the file once, and parse errors cite only the file and line number.
 */
#include "Credentials.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace {

constexpr char roleIdName[] = "EKM_ROLE_ID";
constexpr char secretIdName[] = "EKM_SECRET_ID";

struct FileValue {
    int line;
    std::string value;
};

using FileValues = std::map<std::string, FileValue>;

std::runtime_error lineError(const std::string& file, int line, const std::string& problem)
{
    return std::runtime_error("credentials file " + file + " line " + std::to_string(line) + ": " + problem);
}

FileValues fromFile(const std::string& file)
{
    std::ifstream stream(file);
    if (!stream) throw std::runtime_error("cannot read the credentials file " + file);
    FileValues values;
    std::string text;
    // The counter also advances on skipped lines, so the numbers in errors match the file's own
    // lines.
    for (int line = 1; std::getline(stream, text); ++line) {
        // Strips a trailing carriage return so that files with CRLF line ends parse like LF files.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty() || text.front() == '#') continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos) throw lineError(file, line, "not NAME=value");
        const std::string name = text.substr(0, equals);
        if (name != roleIdName && name != secretIdName) {
            throw lineError(file, line, std::string("the name is neither ") + roleIdName + " nor " + secretIdName);
        }
        // A line such as EKM_ROLE_ID= is refused here instead of falling back to the environment.
        if (equals + 1 == text.size()) throw lineError(file, line, name + " has no value");
        // On a duplicate, emplace keeps the first value and given points at it, so the error can
        // cite the earlier line.
        const auto [given, added] = values.emplace(name, FileValue{line, text.substr(equals + 1)});
        if (!added) throw lineError(file, line, name + " again, after line " + std::to_string(given->second.line));
    }
    // getline also stops at end of file, so only bad() separates a read failure from a normal
    // finish.
    if (stream.bad()) throw std::runtime_error("cannot read the credentials file " + file);
    return values;
}

std::string credential(const char* name, const FileValues& values, const std::string& file)
{
    const auto given = values.find(name);
    if (given != values.end()) return given->second.value;
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
    const std::string where = file.empty() ? "the environment" : "the credentials file " + file + " or the environment";
    throw std::runtime_error(std::string("no ") + name + " in " + where);
}

}  // namespace

Credentials readCredentials(const std::string& file)
{
    // With no file, values is empty and both names come from the environment.
    const FileValues values = file.empty() ? FileValues{} : fromFile(file);
    return {credential(roleIdName, values, file), credential(secretIdName, values, file)};
}
