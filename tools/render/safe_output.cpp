#include "tools/render/safe_output.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "tools/render/tool_error.h"

namespace morvane::tools {

namespace {

namespace fs = std::filesystem;

// Hidden temporary names alive at any moment, and their descriptors once
// open, in storage a signal handler may read: one for each output being
// written, up to the largest batch.
constexpr int kSlots = 272;
constexpr int kFree = 0, kFilling = 1, kArmed = 2;
char temporaryPaths[kSlots][PATH_MAX];
std::atomic<int> temporaryFds[kSlots];
std::atomic<int> slotState[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kLargestLinkChain = 40;

// A slot is armed before its file is created, so that a signal can never find
// a hidden file that no slot names.
int claimSlot(const std::string& path)
{
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slotState[i].compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(temporaryPaths[i], path.c_str(), path.size() + 1);
        temporaryFds[i].store(-1);
        slotState[i].store(kArmed);
        return i;
    }
    return -1;
}

void noteDescriptor(int slot, int fd)
{
    if (slot >= 0) temporaryFds[slot].store(fd);
}

void releaseSlot(int slot)
{
    if (slot >= 0) slotState[slot].store(kFree);
}

extern "C" void removeTemporariesAndEnd(int signal)
{
    const int saved = errno;
    for (int i = 0; i < kSlots; ++i) {
        if (slotState[i].load() != kArmed) continue;
        // Closed first: a FUSE filesystem keeps a file removed while open
        // under a ".fuse_hidden" name of its own until its last close.
        if (const int fd = temporaryFds[i].load(); fd >= 0) ::close(fd);
        ::unlink(temporaryPaths[i]);
    }
    errno = saved;
    // The handler was reset on entry: the signal, raised again, ends the
    // process as it would have without us.
    ::raise(signal);
}

std::string systemError(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string hiddenName()
{
    static std::atomic<unsigned> counter{0};
    return ".morvane-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Gives the unnamed file `fd` the name `name` in `folderFd`; false with errno
// set when it cannot.
bool linkUnnamed(int fd, int folderFd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, only a process that may look up any file can link by descriptor.
    if (errno != ENOENT) return false;
    return ::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool isStandardOutput(const struct stat& file)
{
    struct stat out {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

std::string folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path().string() : "."; }

// The file that `given` names, every symlink followed: an existing file that
// is no link, or the name a dangling link would create.
fs::path finalTarget(const std::string& given)
{
    fs::path path(given);
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) throw fileError(systemError(given + ": cannot look at it"));
            return path;
        }
        if (!S_ISLNK(st.st_mode)) return path;
        if (links == kLargestLinkChain) throw fileError(given + ": too many levels of symbolic links");
        const fs::path link = fs::read_symlink(path);
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
}

// A descriptor of this process that writes `file` by appending or from past
// its start, as a shell's `>>` opens one; -1 where there is none.
int descriptorPastItsStart(const struct stat& file)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        struct stat st {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(fd, &st) != 0) continue;
        if (st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
        if ((flags & O_APPEND) != 0 || ::lseek(fd, 0, SEEK_CUR) > 0) return fd;
    }
    return -1;
}

}  // namespace

void removeTemporariesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);
    // A caller that ignores SIGXFSZ has a write past `ulimit -f` fail as a
    // full disk does, to be reported so: it stays ignored.
    auto install = [&](int signal) {
        struct sigaction was {};
        if (signal == SIGXFSZ && ::sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) return;
        ::sigaction(signal, &action, nullptr);
    };
    for (int signal :
         {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
          SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS})
        install(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install(signal);
}

FileIdentity identityOf(const std::string& given, Dash dash)
{
    struct stat st {};
    const int standard = dash == Dash::kStandardInput ? STDIN_FILENO : STDOUT_FILENO;
    // The kernel follows every link, /dev/stdout's and /dev/fd/N's included.
    if (given == "-" ? ::fstat(standard, &st) == 0 : ::stat(given.c_str(), &st) == 0) return {st.st_dev, st.st_ino, ""};
    const fs::path path = finalTarget(given);
    const fs::path folder = folderOf(path);
    std::error_code error;
    const fs::path resolved = fs::canonical(folder, error);
    if (error || !fs::is_directory(resolved))
        throw fileError(given + ": the folder " + folder.string() + " does not exist");
    return {0, 0, (resolved / path.filename()).string()};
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

OutputTarget resolveOutput(const std::string& given)
{
    OutputTarget target{given, "", given, false, false, std::nullopt};
    if (target.standardOutput()) {
        target.stream = target.sharesStandardOutput = true;
        return target;
    }
    struct stat st {};
    // A stream is opened by the name given: the kernel follows any link to
    // it, /dev/stdout's to a pipe included.
    if (::stat(given.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        target.stream = true;
        target.sharesStandardOutput = isStandardOutput(st);
        return target;
    }
    const fs::path path = finalTarget(given);
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    target.folder = folderOf(path);
    target.name = path.filename().string();
    struct stat folder {};
    if (::stat(target.folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw fileError(given + ": the folder " + target.folder + " does not exist");
    if (!exists) return target;
    if (S_ISDIR(st.st_mode)) throw fileError(given + ": is a folder, not a file");
    if (!S_ISREG(st.st_mode)) throw fileError(given + ": is neither a regular file, a FIFO nor a character device");
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        throw fileError(systemError(given + ": not writable; refusing to replace it"));
    if (const int fd = descriptorPastItsStart(st); fd >= 0)
        throw fileError(
            given + ": is open as descriptor " + std::to_string(fd) +
            " for appending (>>) or past its start; replacing it would lose what is there; name another file");
    target.existing = st;
    target.sharesStandardOutput = isStandardOutput(st);
    return target;
}

void requireStreamFromItsStart(const OutputTarget& target)
{
    if (!target.standardOutput()) return;
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return;
    if ((::fcntl(STDOUT_FILENO, F_GETFL) & O_APPEND) != 0 || ::lseek(STDOUT_FILENO, 0, SEEK_CUR) != 0)
        throw fileError("-: goes to a file that is appended to or written past its start; name the file instead");
}

PendingFile::PendingFile(const OutputTarget& target) : target_(target)
{
    if (target_.standardOutput()) {
        fd_ = STDOUT_FILENO;
        return;
    }
    if (target_.stream) {
        fd_ = ::open(target_.given.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw fileError(systemError(target_.given + ": cannot open it for writing"));
        return;
    }
    folderFd_ = ::open(target_.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) throw fileError(systemError(target_.given + ": cannot open its folder"));
    fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) failToCreate();
    openHidden();
}

// A constructor that throws runs no destructor: the folder is closed here.
void PendingFile::failToCreate()
{
    const std::string message = systemError(target_.given + ": cannot create a file beside it");
    ::close(folderFd_);
    throw fileError(message);
}

void PendingFile::openHidden()
{
    while (fd_ < 0) {
        hidden_ = hiddenName();
        slot_ = claimSlot(target_.folder + "/" + hidden_);
        fd_ = ::openat(folderFd_, hidden_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        noteDescriptor(slot_, fd_);
        if (fd_ >= 0) return;
        const int error = errno;
        releaseSlot(slot_);
        slot_ = -1;
        hidden_.clear();
        if (error != EEXIST) {
            errno = error;
            failToCreate();
        }
    }
}

PendingFile::~PendingFile()
{
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
    if (!hidden_.empty()) ::unlinkat(folderFd_, hidden_.c_str(), 0);
    releaseSlot(slot_);
    if (folderFd_ >= 0) ::close(folderFd_);
}

void PendingFile::write(std::string_view data)
{
    if (!writeFully(fd_, data)) throw fileError(systemError(target_.given + ": write failed"));
}

void PendingFile::commit()
{
    if (target_.stream) {
        const int fd = fd_;
        fd_ = -1;
        if (fd != STDOUT_FILENO && ::close(fd) != 0) throw fileError(systemError(target_.given + ": write failed"));
        return;
    }
    if (target_.existing && (target_.existing->st_uid != ::geteuid() || target_.existing->st_gid != ::getegid())) {
        // Only a privileged user may give a file away; anyone else's copy is theirs, as with a new file.
        [[maybe_unused]] const int ignored = ::fchown(fd_, target_.existing->st_uid, target_.existing->st_gid);
    }
    const mode_t mode = target_.existing ? target_.existing->st_mode & 07777 : newFileMode();
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) throw fileError(systemError(target_.given + ": write failed"));
    if (hidden_.empty()) {
        if (!target_.existing && linkUnnamed(fd_, folderFd_, target_.name)) return;
        // A target that appeared meanwhile is replaced as an existing one is.
        if (!target_.existing && errno != EEXIST) throw fileError(systemError(target_.given + ": cannot name it"));
        nameHidden();
    }
    if (::renameat(folderFd_, hidden_.c_str(), folderFd_, target_.name.c_str()) != 0)
        throw fileError(systemError(target_.given + ": cannot rename into place"));
    hidden_.clear();
    releaseSlot(slot_);
    slot_ = -1;
}

// An unnamed file that is to replace an existing one gets a hidden name
// first, and is then renamed over it.
void PendingFile::nameHidden()
{
    hidden_ = hiddenName();
    slot_ = claimSlot(target_.folder + "/" + hidden_);
    noteDescriptor(slot_, fd_);
    if (linkUnnamed(fd_, folderFd_, hidden_)) return;
    const std::string message = systemError(target_.given + ": cannot name it");
    hidden_.clear();
    throw fileError(message);
}

}  // namespace morvane::tools
