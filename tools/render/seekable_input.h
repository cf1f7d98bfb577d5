// Inputs that libsndfile may seek in, whatever they come through. A regular
// file read from its start is used as it is. Standard input ("-"), a pipe, a
// FIFO (opened once) or a device is first copied to its end into an unnamed
// temporary file (O_TMPFILE in $TMPDIR, else /tmp), which the kernel removes
// whatever ends the process, and read from there: every container, of known
// length or not, is then read as it is from a file. Its first bytes are
// looked at before: what is no audio (a device of endless bytes) is refused
// before anything is copied.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morvane::tools {

// An unnamed temporary file for `forName` in $TMPDIR, else /tmp (where the
// filesystem has no unnamed files, a named one removed at once), open for
// reading and writing. Throws a file ToolError naming `forName`.
int temporaryFile(const std::string& forName);
// $TMPDIR, else /tmp.
std::string temporaryFolder();

class SeekableInput {
public:
    // Throws a file ToolError when `path` is missing, a folder, unreadable,
    // or cannot be copied. `checkFirstBytes` is given the first bytes of an
    // input that is to be copied (up to kFirstBytes, fewer where it ends
    // sooner), and throws to refuse it.
    SeekableInput(const std::string& path, const std::function<void(std::string_view)>& checkFirstBytes);
    static constexpr std::size_t kFirstBytes = 1 << 16;
    ~SeekableInput();
    SeekableInput(const SeekableInput&) = delete;
    SeekableInput& operator=(const SeekableInput&) = delete;

    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace morvane::tools
