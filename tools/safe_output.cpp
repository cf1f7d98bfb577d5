/*
 * Writes an output into a temporary file first and renames it to the target when it is complete. A
 * PendingFile creates the temporary, takes data through write and gives it the target's name in
 * commit; destroyed before that, it removes the temporary. A small table of slots holds the paths
 * for the signal handler, which removes what it finds there before the process ends.
 */
#include "tools/safe_output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/tool_error.h"

namespace morvane::tools {

namespace {

// The temporary files alive at any moment, in storage a signal handler may
// read: a run has at most three outputs.
constexpr int kSlots = 4;
char temporaryPaths[kSlots][PATH_MAX];
volatile std::sig_atomic_t slotInUse[kSlots];

int claimSlot(const std::string& path)
{
    for (int i = 0; i < kSlots; ++i) {
        // PATH_MAX counts the terminating null, so a path of exactly that length does not fit.
        if (slotInUse[i] || path.size() >= PATH_MAX) continue;
        std::memcpy(temporaryPaths[i], path.c_str(), path.size() + 1);
        // Set after the path is copied, because the handler reads the path of a slot once its flag
        // is set.
        slotInUse[i] = 1;
        return i;
    }
    return -1;
}

void releaseSlot(int slot)
{
    if (slot >= 0) slotInUse[slot] = 0;
}

extern "C" void removeTemporariesAndEnd(int signal)
{
    for (int i = 0; i < kSlots; ++i)
        if (slotInUse[i]) ::unlink(temporaryPaths[i]);
    // With the default action restored, the raised signal ends the process as that signal would,
    // and the caller sees it in the exit status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

mode_t newFileMode()
{
    // umask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void removeTemporariesOnInterrupt()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, removeTemporariesAndEnd);
}

std::string canonicalPath(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path given(path);
    // A file that does not exist yet has no canonical path, so its folder is resolved and the file
    // name appended.
    if (fs::exists(given, error)) return fs::canonical(given, error).string();
    const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
    const fs::path resolved = fs::canonical(folder, error);
    if (error || !fs::is_directory(resolved)) throw fileError(path + ": the folder " + folder.string() + " does not exist");
    return (resolved / given.filename()).string();
}

bool writeFully(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    // Two hard links to one file have different canonical paths; equivalent catches them by
    // comparing the files themselves.
    return canonicalPath(a) == canonicalPath(b) || std::filesystem::equivalent(a, b, error);
}

PendingFile::PendingFile(const std::string& target) : target_(target)
{
    const std::filesystem::path path(canonicalPath(target));
    if (std::filesystem::is_directory(path)) throw fileError(target + ": is a folder, not a file");
    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw fileError(systemError(target + ": cannot create a file beside it"));
    temporary_ = pattern;
    // Without a free slot this is -1: the destructor still removes the temporary, but the signal
    // handler does not know of it.
    slot_ = claimSlot(temporary_);
}

PendingFile::~PendingFile()
{
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    releaseSlot(slot_);
}

void PendingFile::write(std::string_view data)
{
    if (!writeFully(fd_, data)) throw fileError(systemError(target_ + ": write failed"));
}

void PendingFile::commit()
{
    // mkostemp creates the file readable and writable by its owner alone, so it gets a new file's
    // usual mode here. The fsync comes before the rename, so that the target's name is not given
    // to data still unwritten.
    if (::fchmod(fd_, newFileMode()) != 0 || ::fsync(fd_) != 0) throw fileError(systemError(target_ + ": write failed"));
    const int fd = fd_;
    // Cleared before close, so that the destructor does not close the descriptor a second time if
    // close fails.
    fd_ = -1;
    if (::close(fd) != 0) throw fileError(systemError(target_ + ": write failed"));
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw fileError(systemError(target_ + ": cannot rename into place"));
    // An empty name tells the destructor that there is nothing left to remove.
    temporary_.clear();
}

}  // namespace morvane::tools
