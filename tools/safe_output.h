// Outputs that never lose anything, written as `cp` writes them.
//
// A regular file (new or existing) is written beside its target into an
// unnamed temporary file (O_TMPFILE), so that nothing, not even SIGKILL, can
// leave a partial file behind; it gets a name only when complete: linked in
// as the target when that is new, renamed over it when it exists. Where the
// filesystem has no unnamed files, a short hidden name stands in, removed on
// every signal that can be caught. A symlink is followed: the link stays and
// its target is replaced, in the target's folder. An existing file keeps its
// permission bits and, where the user may give it, its owner; a file the user
// may not write is refused, as `cp` refuses it.
//
// A FIFO, a character device or "-" (standard output) is a stream: written
// straight through, in order, with no temporary and no rename.
//
// A folder, a missing folder or any other kind of file is refused when the
// target is resolved, before any work.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace morvane::tools {

// Installs the removal of hidden temporary files on every signal that ends the
// process and can be caught.
void removeTemporariesOnSignals();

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

// Where an output goes, found and checked without writing anything.
struct OutputTarget {
    std::string given;                    // as the user named it
    std::string folder;                   // the folder of the file finally written
    std::string name;                     // its name there
    bool stream = false;                  // a FIFO, a character device or standard output
    bool sharesStandardOutput = false;    // "-", or another name of what standard output is (a file too)
    std::optional<struct stat> existing;  // the regular file it replaces

    bool standardOutput() const { return given == "-"; }
};

// Throws a file ToolError for a folder, a missing folder, a file the user may
// not write or a kind of file that is neither regular nor a stream.
OutputTarget resolveOutput(const std::string& given);

class PendingFile {
public:
    explicit PendingFile(const OutputTarget& target);  // throws a file ToolError
    explicit PendingFile(const std::string& target) : PendingFile(resolveOutput(target)) {}
    ~PendingFile();  // a regular file not committed vanishes
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& target() const { return target_.given; }
    bool stream() const { return target_.stream; }
    // Open for reading and writing, except for a stream.
    int descriptor() const { return fd_; }
    void write(std::string_view data);
    // Flushes the file to disk, gives it its permission bits and gives it the
    // target's name; for a stream, only closes it.
    void commit();

private:
    void openHidden();
    [[noreturn]] void failToCreate();
    void nameHidden();

    OutputTarget target_;
    int folderFd_ = -1;
    int fd_ = -1;
    std::string hidden_;  // empty while the file has no name
    int slot_ = -1;
};

}  // namespace morvane::tools
