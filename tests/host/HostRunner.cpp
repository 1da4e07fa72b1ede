/*
 * Runs a command as a child process for tests and captures what it printed. runAndCollect opens
 * the output file and gives that one descriptor to the child as both stdout and stderr, with an
 * optional stdin. It waits through runChild with a timeout, then reads the file back whole into a
 * HostRun. HostRun's query methods search that captured text.
 */
#include "HostRunner.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "ChildProcess.h"

namespace fs = std::filesystem;

bool HostRun::containsInOrder(const std::vector<std::string>& lines) const
{
    // The leading newline lets the first line match the same "\n" + line + "\n" pattern as the
    // rest. A last line with no trailing newline never matches.
    const std::string text = "\n" + output;
    size_t position = 0;
    for (const std::string& line : lines) {
        position = text.find("\n" + line + "\n", position);
        if (position == std::string::npos) return false;
        // Leaves position on the newline that ends the match, so the next line may start right
        // there. For output "a\nb\n" and lines {"a","b"}: "\na\n" is found at 0, position becomes
        // 2, and "\nb\n" is found at 2.
        position += line.size() + 1;
    }
    return true;
}

std::vector<std::string> HostRun::valuesAfter(const std::string& prefix) const
{
    std::vector<std::string> values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 only tests whether the line starts with prefix.
        if (line.rfind(prefix, 0) == 0) values.push_back(line.substr(prefix.size()));
    }
    return values;
}

// Resolves the running test executable through Linux's /proc, so names are found beside it
// wherever the build put it.
fs::path builtProgram(const std::string& name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

HostRun runAndCollect(const std::vector<std::string>& command, const fs::path& outputFile, const fs::path& inputFile,
                      std::chrono::milliseconds timeout)
{
    // O_TRUNC makes each run start from an empty file even when a test reuses the same path.
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) throw std::runtime_error("cannot write " + outputFile.string());
    // An input file that cannot be opened also gives -1, the same as passing none.
    const int input = inputFile.empty() ? -1 : ::open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    const int exitCode = runChild(command, ChildStreams{input, output, output}, timeout);
    ::close(output);
    if (input >= 0) ::close(input);
    std::ifstream in(outputFile);
    return {exitCode, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}
