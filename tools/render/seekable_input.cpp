/*
 * Turns an input path into a descriptor that can be sought in. The constructor opens the path, or
 * duplicates standard input, and keeps that descriptor if it is a regular file standing at offset
 * 0. Otherwise it reads the first bytes, lets the caller's check refuse them by throwing, and
 * copies them and the rest into a temporary file, whose descriptor it keeps instead.
 */
#include "tools/render/seekable_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/render/safe_output.h"
#include "tools/render/tool_error.h"

namespace morvane::tools {

namespace {

constexpr std::size_t kCopyBytes = 1 << 20;

}  // namespace

std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    return folder && *folder ? folder : "/tmp";
}

int temporaryFile(const std::string& input)
{
    const std::string folder = temporaryFolder();
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = folder + "/morvane-input.XXXXXX";
    // mkostemp writes the name it chose over the X's in pattern, which is why the unlink below can
    // use pattern as the path.
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named < 0)
        throw fileError(input + ": cannot make a temporary file in " + folder + " (" + std::strerror(errno) + ")");
    ::unlink(pattern.c_str());
    return named;
}

namespace {

// Reads up to `count` bytes, fewer only where the input ends.
std::string readUpTo(int from, std::size_t count, const std::string& input)
{
    std::string bytes(count, '\0');
    std::size_t got = 0;
    // A pipe may hand over fewer bytes than asked for before it ends, so one short read is not
    // taken for the end; a read of 0 is.
    while (got < count) {
        const ssize_t n = ::read(from, bytes.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fileError(input + ": cannot read it (" + std::strerror(errno) + ")");
        if (n == 0) break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

// Copies `first` and then what `from` holds from where it stands into a
// temporary file.
int copyToTheEnd(std::string_view first, int from, const std::string& input)
{
    const int to = temporaryFile(input);
    if (!writeFully(to, first)) {
        // The reason is kept before close, which may change errno.
        const std::string reason = std::strerror(errno);
        ::close(to);
        throw fileError(input + ": cannot copy it into " + temporaryFolder() + " (" + reason + ")");
    }
    std::vector<char> buffer(kCopyBytes);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        const int error = errno;
        if (got < 0 || !writeFully(to, std::string_view(buffer.data(), std::size_t(got)))) {
            // A failed read reports the errno saved right after it, a failed write the one
            // writeFully left.
            const std::string reason = std::strerror(got < 0 ? error : errno);
            ::close(to);
            throw fileError(input +
                            (got < 0 ? ": cannot read it (" : ": cannot copy it into " + temporaryFolder() + " (") +
                            reason + ")");
        }
    }
    return to;
}

}  // namespace

SeekableInput::SeekableInput(const std::string& path, const std::function<void(std::string_view)>& checkFirstBytes)
{
    // Standard input is duplicated below, so that closing our descriptor leaves STDIN_FILENO open.
    const bool standardInput = path == "-";
    struct stat st {};
    if (!standardInput && ::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) throw fileError(path + ": no such file");
        throw fileError(path + ": cannot look at it (" + std::strerror(errno) + ")");
    }
    if (!standardInput && S_ISDIR(st.st_mode)) throw fileError(path + ": is a folder, not an audio file");
    // A FIFO is opened once: a second open would wait for another writer.
    const int fd =
        standardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fileError(path + ": cannot open it (" + std::strerror(errno) + ")");
    // The offset matters for standard input: if another program has already read 44 bytes of the
    // file, the copy starts at byte 44.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_CUR) == 0) {
        fd_ = fd;
        return;
    }
    try {
        // Bytes read from a pipe cannot be read again, so they go to the check and then to the
        // front of the copy. Of 100000 bytes, 65536 are read here and the other 34464 by
        // copyToTheEnd.
        const std::string first = readUpTo(fd, kFirstBytes, path);
        checkFirstBytes(first);
        fd_ = copyToTheEnd(first, fd, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

SeekableInput::~SeekableInput()
{
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace morvane::tools
