#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <array>
#include <csignal>
#include <cstring>

#include <platform/base/Files.h>
#include <sim/pair/rig/Launch.h>

namespace sim {
namespace {

constexpr int CANNOT_RUN = 126;
constexpr int NOT_FOUND = 127;
constexpr int KILLED_BY_SIGNAL = 128;

qel::UniqueFd openToRead(const std::string& path) {
    return qel::UniqueFd(checked(open(path.c_str(), O_RDONLY | O_CLOEXEC), path));
}

std::vector<char*> pointersTo(const Words& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// A process cannot change its PID namespace, only choose that of its children.
class PidNamespaceOfChildren {
public:
    explicit PidNamespaceOfChildren(const Launch& what) : own(openToRead("/proc/thread-self/ns/pid")) {
        if ((what.newNamespaces & CLONE_NEWPID) != 0) checked(unshare(CLONE_NEWPID), "unshare");
        if (!what.beside.empty()) checked(setns(openToRead(what.beside + "/ns/pid").get(), 0), "setns");
    }
    ~PidNamespaceOfChildren() { setns(own.get(), CLONE_NEWPID); }

private:
    qel::UniqueFd own;
};

// All that the child needs is prepared before the fork: other threads may hold the allocator's locks.
class Child {
public:
    explicit Child(const Launch& launch)
        : what(launch), arguments(pointersTo(launch.command)), environment(pointersTo(launch.environment)) {
        if (what.beside.empty()) return;
        for (const char* kind : {"ipc", "uts", "net", "mnt"}) {
            namespaces.push_back(openToRead(what.beside + "/ns/" + kind));
        }
        root = openToRead(what.beside + "/root");
    }

    [[noreturn]] void run() {
        if (takeStreams() && enterNamespaces() && giveUpTheHost()) {
            environ = environment.data();
            execvp(arguments[0], arguments.data());
        }
        const int error = errno;
        for (const char* text : {what.command[0].c_str(), ": ", strerrordesc_np(error), "\n"}) {
            qel::writeAll(STDERR_FILENO, text);
        }
        _exit(error == ENOENT ? NOT_FOUND : CANNOT_RUN);
    }

private:
    bool takeStreams() const {
        return dup2(what.input, STDIN_FILENO) >= 0 && dup2(what.output, STDOUT_FILENO) >= 0 &&
               dup2(what.errors, STDERR_FILENO) >= 0 &&
               close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
    }

    bool enterNamespaces() const {
        if (unshare(CLONE_FS | (what.newNamespaces & ~CLONE_NEWPID)) != 0) return false;
        for (const qel::UniqueFd& space : namespaces) {
            if (setns(space.get(), 0) != 0) return false;
        }
        if (root && (fchdir(root.get()) != 0 || chroot(".") != 0)) return false;
        return chdir(what.directory.c_str()) == 0 || root;
    }

    bool giveUpTheHost() const {
        for (const int capability : {CAP_SYS_TIME, CAP_SYS_BOOT, CAP_SYS_MODULE}) {
            if (prctl(PR_CAPBSET_DROP, capability) != 0) return false;
        }
        umask(S_IWGRP | S_IWOTH);
        if (!what.outlivesCaller) return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;

        // A shell starts its background jobs with these ignored, and all daemons would inherit that.
        for (const int ignored : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) signal(ignored, SIG_DFL);
        return setsid() >= 0;
    }

    const Launch& what;
    std::vector<char*> arguments;
    std::vector<char*> environment;
    std::vector<qel::UniqueFd> namespaces;
    qel::UniqueFd root;
};

// Unlike a pipe it never fills, and a child left in the background does not keep its reader waiting.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& content = {})
        : file(checked(memfd_create("stream", MFD_CLOEXEC), "memfd_create")) {
        qel::writeAll(fd(), content);
        lseek(fd(), 0, SEEK_SET);
    }

    int fd() const { return file.get(); }

    std::string content() const { return textOf("/proc/thread-self/fd/" + std::to_string(fd())); }

private:
    qel::UniqueFd file;
};

}  // namespace

pid_t launch(const Launch& what) {
    Child child(what);
    const PidNamespaceOfChildren chosen(what);
    const pid_t pid = checked(fork(), "fork");
    if (pid == 0) child.run();
    return pid;
}

qel::UniqueFd watchProcess(pid_t pid) {
    return qel::UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

bool endsWithin(const qel::UniqueFd& process, std::chrono::seconds limit) {
    pollfd ended{.fd = process.get(), .events = POLLIN, .revents = 0};
    const auto milliseconds = static_cast<int>(std::chrono::milliseconds(limit).count());
    return TEMP_FAILURE_RETRY(poll(&ended, 1, milliseconds)) > 0;
}

int waitFor(pid_t child, std::optional<std::chrono::seconds> limit) {
    if (limit && !endsWithin(watchProcess(child), *limit)) kill(child, SIGKILL);
    int status = 0;
    checked(static_cast<int>(TEMP_FAILURE_RETRY(waitpid(child, &status, 0))), "waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : KILLED_BY_SIGNAL + WTERMSIG(status);
}

Result capture(Launch what, const std::string& input, std::optional<std::chrono::seconds> limit) {
    const MemoryFile in(input);
    const MemoryFile out;
    const MemoryFile err;
    what.input = in.fd();
    what.output = out.fd();
    what.errors = err.fd();
    const int status = waitFor(launch(what), limit);
    return {status, out.content(), err.content()};
}

Service::Service(Launch what) {
    std::array<int, 2> ends{};
    checked(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), "socketpair");
    line.reset(ends[0]);
    const qel::UniqueFd childsEnd(ends[1]);
    what.input = childsEnd.get();
    pid = launch(what);
}

bool Service::awaitReady() const {
    for (char byte = 0; byte != '\n';) {
        if (TEMP_FAILURE_RETRY(read(line.get(), &byte, 1)) != 1) return false;
    }
    return true;
}

void keepMountsPrivate() {
    checked(unshare(CLONE_NEWNS), "unshare");

    // Under chroot, "/" need not be a mount. Entering the namespace anew leads to the root that is one.
    const qel::UniqueFd root = openToRead("/");
    const qel::UniqueFd workingDirectory = openToRead(".");
    checked(setns(openToRead("/proc/thread-self/ns/mnt").get(), CLONE_NEWNS), "setns");
    checked(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "mount");
    checked(fchdir(root.get()), "fchdir");
    checked(chroot("."), "chroot");
    checked(fchdir(workingDirectory.get()), "fchdir");
}

}  // namespace sim
