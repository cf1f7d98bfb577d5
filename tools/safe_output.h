// Outputs that never lose anything: each is written to a temporary file
// beside its target and renamed over it only when complete, so a failed or
// interrupted run leaves no half-written file and an existing one untouched.
// SIGINT, SIGTERM and SIGHUP remove the run's temporary files before the
// process ends.
#pragma once

#include <string>
#include <string_view>

namespace morvane::tools {

// Installs the removal of temporary files on SIGINT, SIGTERM and SIGHUP.
void removeTemporariesOnInterrupt();

// The absolute path with every link and "..", resolved; for a file that does
// not exist yet, its resolved folder and its name. Throws a file ToolError
// when the folder does not exist.
std::string canonicalPath(const std::string& path);

// Writes all of `data` to `fd`, going on after interruptions; false when the
// descriptor takes no more.
bool writeFully(int fd, std::string_view data);

// True when both paths name one file: the same canonical path, or, for files
// that exist, the same file under two names (hard links).
bool sameFile(const std::string& a, const std::string& b);

class PendingFile {
public:
    // Creates the temporary file at once, so that a target in a missing or
    // unwritable folder, or one that is a folder, fails before any work.
    explicit PendingFile(const std::string& target);  // throws a file ToolError
    ~PendingFile();                                   // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& target() const { return target_; }
    int descriptor() const { return fd_; }
    void write(std::string_view data);
    // Flushes the file to disk, gives it the permissions of a new file and
    // renames it over the target.
    void commit();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;
};

}  // namespace morvane::tools
