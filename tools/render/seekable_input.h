// Inputs that libsndfile may seek in, whatever they come through. A regular
// file read from its start is used as it is. Standard input ("-"), a pipe, a
// FIFO (opened once) or a device is first copied to its end into an unnamed
// temporary file (O_TMPFILE in $TMPDIR, else /tmp), which the kernel removes
// whatever ends the process, and read from there: every container, of known
// length or not, is then read as it is from a file.
#pragma once

#include <cstdint>
#include <string>

namespace morvane::tools {

// An unnamed temporary file for `forName` in $TMPDIR, else /tmp (where the
// filesystem has no unnamed files, a named one removed at once), open for
// reading and writing. Throws a file ToolError naming `forName`.
int temporaryFile(const std::string& forName);

class SeekableInput {
public:
    // Throws a file ToolError when `path` is missing, a folder, unreadable,
    // or cannot be copied.
    explicit SeekableInput(const std::string& path);
    ~SeekableInput();
    SeekableInput(const SeekableInput&) = delete;
    SeekableInput& operator=(const SeekableInput&) = delete;

    int descriptor() const { return fd_; }
    // Writes `bytes` at `offset` of a copy of the input, made first where
    // the input is the user's own file: the file itself is never changed.
    void patch(std::int64_t offset, const std::string& bytes);
    // A descriptor of its own at the start, for libsndfile to close.
    int fromTheStart() const;

private:
    std::string path_;
    int fd_ = -1;
    bool copied_ = false;
};

}  // namespace morvane::tools
