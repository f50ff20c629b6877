/*
 * Finds, starts and ends one pair through its directory alone. Whoever holds the lock on the lock
 * file is the chassis, and its process number, put into a path below /proc, leads to the mounts
 * that exist only in its namespace. Requests and launches go that way and throw if nobody holds
 * the lock; consoles, settings and process numbers are plain files on the host. Creating begins
 * with destroying, to clear what an ended chassis left.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <csignal>
#include <filesystem>

#include <sim/pair/rig/Site.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace sim {
namespace {

// Limit for one wait in destroy(). SIGKILL to the first process of a PID namespace takes the
// others in it along, so the wait covers the end of both controllers.
constexpr auto TIME_TO_DIE = 60s;

// Applies until setEnvironment() first writes a controller's file. That file then holds its own
// copy of these lines, which a change here no longer reaches.
const Words BASIC_ENVIRONMENT{
    "PATH=/opt/BRAMQEL/bin:/usr/sbin:/usr/bin",
    "HOME=/root",
    "PKG_CONFIG_PATH=/opt/BRAMQEL/lib/pkgconfig",
    "ASAN_OPTIONS=log_path=/var/crash/sanitizer",
    "TSAN_OPTIONS=log_path=/var/crash/sanitizer:atexit_sleep_ms=0:suppressions=/etc/tsan.supp",
    "UBSAN_OPTIONS=log_path=/var/crash/sanitizer:print_stacktrace=1",
};

}  // namespace

int scNumberOf(const std::string& name) {
    for (const int sc : {0, 1}) {
        if (name == controllerName(sc)) return sc;
    }
    throw std::runtime_error("there is no controller '" + name + "'");
}

// Absolute, so that a later change of working directory does not matter: "pair" seen from /work
// becomes /work/pair/machine.
Site::Site(const std::string& pairDirectory) : directory(fs::absolute(pairDirectory) / "machine") {}

pid_t Site::create(Lifetime lifetime, const Words& layers) const {
    if (exists()) throw std::runtime_error("a pair is already up here; './pair down' removes it");
    if (!fs::exists(PAIR_PACKAGES)) throw std::runtime_error("packages are missing: run tools/prepare-pair");
    destroy();
    if (!fs::create_directories(directory)) throw std::runtime_error(directory + " is in the way");
    // Whoever could reach the hardware's files or the chassis' socket could halt the controllers.
    fs::permissions(directory, fs::perms::owner_all);
    // Only creates the file: the descriptor closes at once, and the chassis takes the lock itself.
    // The file must be there first, as a starting chassis gives up without it.
    openToAppend(lock());

    Words command{PAIR_CHASSIS, fs::path(directory).parent_path()};
    command.insert(command.end(), layers.begin(), layers.end());
    command.insert(command.end(), {PAIR_IMAGE, PAIR_PACKAGES});
    const qel::UniqueFd console = openToAppend(chassisConsole());
    const Service chassis({.command = command,
                           .output = console.get(),
                           .errors = console.get(),
                           .newNamespaces = CLONE_NEWPID | CLONE_NEWNET,
                           .outlivesCaller = lifetime == Lifetime::UntilDestroyed});
    if (chassis.awaitReady()) return chassis.pid;

    waitFor(chassis.pid);
    throw std::runtime_error("the machine could not be assembled:\n" + textOf(chassisConsole()));
}

void Site::destroy() const {
    // A chassis that is only just starting gives up when it finds no lock to take.
    const qel::UniqueFd held(open(lock().c_str(), O_RDWR | O_CLOEXEC));
    if (!held) {
        // Without a lock it is either still empty or not ours.
        rmdir(directory.c_str());
        return;
    }
    // Looks up the holder afresh in each round, since it may have ended in between. Getting the
    // lock ends the loop, and holding it until the files are gone keeps a chassis from taking it
    // meanwhile.
    while (lockf(held.get(), F_TLOCK, 0) != 0) {
        const std::optional<pid_t> chassis = chassisProcess();
        if (!chassis) continue;
        const qel::UniqueFd process = watchProcess(*chassis);
        syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
        if (process && !endsWithin(process, TIME_TO_DIE))
            throw std::runtime_error("the chassis does not end");
    }
    fs::remove_all(directory);
}

// The zeroed range means the whole file, and F_GETLK sets l_type to F_UNLCK if no lock is in the
// way. The process that holds the lock must not call this: its own lock is not reported, and
// closing any descriptor of the file would drop it.
std::optional<pid_t> Site::chassisProcess() const {
    const qel::UniqueFd file(open(lock().c_str(), O_RDONLY | O_CLOEXEC));
    struct flock holder {};
    holder.l_type = F_WRLCK;
    if (!file || fcntl(file.get(), F_GETLK, &holder) != 0 || holder.l_type == F_UNLCK) return {};
    return holder.l_pid;
}

std::string Site::seenByChassis(const std::string& path) const {
    const std::optional<pid_t> chassis = chassisProcess();
    if (!chassis) throw std::runtime_error("no pair is up; './pair up' starts one");
    return "/proc/" + std::to_string(*chassis) + "/" + path;
}

// The path itself may be longer than a socket's address can hold.
sockaddr_un Site::requestAddress(int openDirectory) {
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/requests", openDirectory);
    return address;
}

void Site::request(const Words& words) const {
    const qel::UniqueFd here(checked(open(seenByChassis("cwd").c_str(), O_PATH | O_CLOEXEC), directory));
    const sockaddr_un address = requestAddress(here.get());
    const qel::UniqueFd line(checked(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0), "socket"));
    checked(connect(line.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), "the chassis");
    sendMessage(line.get(), join(words, " "));
    const std::string answer = receiveMessage(line.get());
    if (answer != DONE) throw std::runtime_error(answer.empty() ? "the chassis has ended" : answer);
}

// The file with the process number can outlive a chassis that was killed, so the lock is asked
// first.
bool Site::running(int sc) const { return exists() && fs::exists(firstProcessOf(sc)); }

int Site::boots(int sc) const { return static_cast<int>(Chassis(hardware()).controller(sc).boots); }

bool Site::failedSelfTest(int sc) const {
    return Chassis(hardware()).controller(sc).selfTest == SelfTest::Failed;
}

// The number in the file counts in the chassis' PID namespace, so it is looked up in the chassis'
// own /proc: with chassis 4321 and first process 17 that is /proc/4321/root/proc/17.
Launch Site::inside(int sc, Words command) const {
    const std::string processes = seenByChassis("root/proc/");
    const std::string first = textOf(firstProcessOf(sc));
    if (first.empty()) throw std::runtime_error(controllerName(sc) + " is not running");
    return {.command = std::move(command), .environment = environment(sc), .beside = processes + first};
}

// An overlay forgets the names that it has looked up when it is remounted.
void Site::refreshHostFiles(int sc) const {
    const qel::UniqueFd overlay(fspick(AT_FDCWD, rootOf(sc).c_str(), FSPICK_CLOEXEC));
    if (overlay) fsconfig(overlay.get(), FSCONFIG_CMD_RECONFIGURE, nullptr, nullptr, 0);
}

// Commands launched through inside() get the new value from then on, running daemons only after
// another boot. Settings are separated by line breaks, so `value` must not contain one.
void Site::setEnvironment(int sc, const std::string& variable, const std::string& value) const {
    Words settings = environment(sc);
    std::erase_if(settings, [&](const std::string& old) { return old.starts_with(variable + "="); });
    settings.push_back(variable + "=" + value);
    replaceText(of(sc, "environment"), join(settings, "\n"));
}

Words Site::environment(int sc) const {
    const std::string changed = textOf(of(sc, "environment"));
    return changed.empty() ? BASIC_ENVIRONMENT : split(changed, '\n');
}

std::string Site::of(int sc, const std::string& name) const {
    return directory + "/" + controllerName(sc) + "/" + name;
}

std::string Site::rootOf(int sc) const { return seenByChassis("cwd/") + controllerName(sc) + "/root"; }

}  // namespace sim
