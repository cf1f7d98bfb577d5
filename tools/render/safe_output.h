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

// What a file is, however it is named: its device and inode where it
// exists, else the absolute path (every link and ".." resolved, a dangling
// link's target included) at which it would be created. "-" is what standard
// input or standard output is. Throws a file ToolError when the folder of a
// file that does not exist yet does not exist.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;  // for a file that does not exist yet

    bool operator==(const FileIdentity& other) const
    {
        return path.empty() ? device == other.device && inode == other.inode && other.path.empty() : path == other.path;
    }
};
enum class Dash { kStandardInput, kStandardOutput };
FileIdentity identityOf(const std::string& given, Dash dash);

// Writes all of `data` to `fd`, going on after interruptions; false when the
// descriptor takes no more.
bool writeFully(int fd, std::string_view data);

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
// not write, a kind of file that is neither regular nor a stream, or a
// regular file that this process holds open for appending (`>>`) or past its
// start (a shell's /dev/stdout or /dev/fd/N), which replacing would lose.
OutputTarget resolveOutput(const std::string& given);

// libsndfile completes a header at offset 0 and takes no file that starts
// elsewhere: throws a file ToolError when `target` is "-" and standard output
// is a regular file that is appended to or not at its start.
void requireStreamFromItsStart(const OutputTarget& target);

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
