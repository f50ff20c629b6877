// What a client names at the door is judged with the client's own ids: a synchronised command, a file to
// send, an HA-SRAM key behind a keyed file. Each attempt is made as a real user, through the real door.

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <libQELMsg/Messages.h>

#include "scenarios/fixture/Scenario.h"

namespace test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

const std::string SYSTEM_LIST = "/etc/opt/BRAMQEL/QEL1.1/config/kest_sys_datasync.cf";
const std::string RESTART_FILE = "/var/opt/BRAMQEL/data/.failover/kest/cmdsync.restart";
constexpr uid_t ADMIN_UID = 2001;  // Also his group.
const std::string STALE_MARKER = "/var/opt/BRAMQEL/data/.failover/local/qeldata.stale";

// The users without a platform role cannot even reach the door, which they are refused before any service.
const char* const WITHOUT_ROLE[] = {ORDINARY_USER, LISTED_USER};

std::string refusedWith(int message) { return "status=8 message=" + std::to_string(message); }

struct Attempt {
    const char* user;
    std::vector<std::string> call;
};

using Trust = Scenario;

TEST_F(Trust, OnlyTheUserOfASynchronisedCommandOrRootMayChangeIt) {
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.probe({"cmd-init", "/opt/job", "root's"}).ok());
    ASSERT_TRUE(sc0.probe({"cmd-init", "/opt/job", "admin's"}, {.user = ADMIN_USER}).ok());

    const Attempt attempts[] = {
        {ADMIN_USER, {"cmd-save", "0", "77"}},
        {ADMIN_USER, {"cmd-cancel", "0"}},
        {ORDINARY_USER, {"cmd-save", "1", "5"}},
        {LISTED_USER, {"cmd-cancel", "1"}},
    };
    for (const auto& [user, call] : attempts) {
        const std::string answer = sc0.probe(call, {.user = user}).out;
        if (user == ADMIN_USER) {
            EXPECT_THAT(answer, HasSubstr(refusedWith(2))) << user << " " << call[0];
        } else {
            EXPECT_THAT(answer, Not(HasSubstr("status=0 "))) << user << " " << call[0];
        }
    }

    // What is their own, they and root may still change; and so the peer gets to know of the attempts.
    EXPECT_TRUE(sc0.probe({"cmd-save", "1", "9"}, {.user = ADMIN_USER}).ok());
    EXPECT_TRUE(sc0.probe({"cmd-save", "0", "3"}).ok());
    EXPECT_TRUE(sc1.waitForFile(RESTART_FILE, "0:0:/opt/job:root's:3:0\n2001:2001:/opt/job:admin's:9:1\n"));
}

TEST_F(Trust, UserSendsOnlyWhatItCouldReadItself) {
    ASSERT_TRUE(up());
    const std::string rhosts = sc1.read("/root/.rhosts");
    sc0.write("/opt/secret", "root's");
    ASSERT_TRUE(
        sc0.shell("chmod 600 /opt/secret && ln -s /root /home/admin/root && chown -h admin "
                  "/home/admin/root && echo admin\\'s >/home/admin/own && chown admin /home/admin/own")
            .ok());

    const Attempt attempts[] = {
        {ADMIN_USER, {"push", "/root/.rhosts"}},
        {ADMIN_USER, {"schedule", "/root/.rhosts", "0"}},
        {ADMIN_USER, {"push", "/home/admin/root/.rhosts"}},  // His link, but not his directory.
        {ADMIN_USER, {"schedule", "/opt/secret", "0"}},
        {ADMIN_USER, {"push", "/opt/secret/"}},
        {ORDINARY_USER, {"push", "/opt/secret"}},
        {LISTED_USER, {"schedule", "/root/.rhosts", "0"}},
    };
    for (const auto& [user, call] : attempts) {
        const std::string answer = sc0.probe(call, {.user = user}).out;
        if (user == ADMIN_USER) {
            EXPECT_THAT(answer, HasSubstr(refusedWith(KEST_PROPAGATION_FAILED))) << user << " " << call[1];
        } else {
            EXPECT_THAT(answer, Not(HasSubstr("status=0 "))) << user << " " << call[1];
        }
    }
    EXPECT_THAT(sc0.probe({"user-list"}).out, HasSubstr("count=0"));

    // The peer still trusts this controller, and takes what the users may send.
    EXPECT_TRUE(sc0.probe({"push", "/home/admin/own"}, {.user = ADMIN_USER}).ok());
    EXPECT_TRUE(sc0.probe({"push", "/opt/secret"}).ok());
    EXPECT_EQ(sc1.read("/home/admin/own"), "admin's\n");
    EXPECT_EQ(sc1.read("/opt/secret"), "root's");
    EXPECT_EQ(sc1.read("/root/.rhosts"), rhosts);
}

// Reading a file was enough to have the peer's file of that name replaced with the main's: an administrator
// rewrote the spare's own host name, and everything of root's below a directory that he could list.
TEST_F(Trust, UserReplacesOnThePeerOnlyWhatItMayChange) {
    ASSERT_TRUE(up());
    const std::string hostname = sc1.read("/etc/hostname");
    for (const Controller* sc : {&sc0, &sc1}) {
        ASSERT_TRUE(sc->shell("mkdir -p /opt/roots && echo " + sc->name() + " >/opt/roots/conf").ok());
    }
    ASSERT_TRUE(sc0.shell("echo admin\\'s >/home/admin/kept && chmod 444 /home/admin/kept && "
                          "chown admin /home/admin/kept")
                    .ok());

    const std::vector<std::string> attempts[] = {
        {"push", "/etc/hostname"},
        {"push", "/opt/roots/conf"},
        {"schedule", "/opt/roots", "0"},
        {"schedule", "/opt/roots/conf", "0"},
    };
    for (const auto& call : attempts) {
        EXPECT_THAT(sc0.probe(call, {.user = ADMIN_USER}).out,
                    HasSubstr(refusedWith(KEST_PROPAGATION_FAILED)))
            << call[0] << " " << call[1];
    }
    EXPECT_THAT(sc0.probe({"user-list"}).out, HasSubstr("count=0"));
    EXPECT_EQ(sc1.read("/etc/hostname"), hostname);
    EXPECT_EQ(sc1.read("/opt/roots/conf"), "sc1\n");

    // His own file he may send, though he has taken his own right to write it.
    EXPECT_TRUE(sc0.probe({"push", "/home/admin/kept"}, {.user = ADMIN_USER}).ok());
    EXPECT_EQ(sc1.read("/home/admin/kept"), "admin's\n");
}

// The record of a keyed file is the file's bytes: an administrator read a file of root's that only root may
// read, and erased the copy that the next takeover would restore.
TEST_F(Trust, KeyOfAKeyedFileIsReadOrErasedOnlyByOneWhoMayReadOrWriteTheFile) {
    const std::string roots = "/etc/opt/BRAMQEL/secret", rootsKey = "0x5F5F5F0F";
    const std::string secret = "ROOTS-SECRET";
    const std::string recordSize = std::to_string(secret.size() + 4);  // And the file's time.
    setEnvironment("KEST_FPROP_20", "1");
    for (const Controller* sc : {&sc0, &sc1}) sc->append(SYSTEM_LIST, roots + ":1:0:hasram:0\n");
    sc0.write(roots, secret);
    sc0.onDisk([&] { EXPECT_EQ(::chmod(roots.c_str(), S_IRUSR | S_IWUSR), 0); });
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc1.waitForFile(roots, secret));  // Stored in the RAM on its way.

    EXPECT_THAT(sc0.probe({"sram-read", rootsKey, recordSize}, {.user = ADMIN_USER}).out,
                AllOf(Not(HasSubstr("status=0 ")), Not(HasSubstr(secret))));
    // The client drops the status of a close; the daemon logs it.
    static_cast<void>(sc0.probe({"sram-close", rootsKey}, {.user = ADMIN_USER}));
    EXPECT_THAT(sc0.probe({"sram-read", rootsKey, recordSize}).out, HasSubstr("data=" + secret));
    EXPECT_EQ(sc0.timesLogged("Invalid HASRAM key: " + std::to_string(std::stoul(rootsKey, nullptr, 16))), 2);
}

TEST_F(Trust, KeyOfAKeyedFileIsWrittenOnlyByOneWhoMayWriteTheFile) {
    const std::string roots = "/etc/opt/BRAMQEL/keyed", admins = "/home/admin/keyed";
    const std::string rootsKey = "0x5F5F5F0F", adminsKey = "0x5F5F5F14", recordKey = "0x5F5F5F00";
    setEnvironment("KEST_FPROP_20", "1");
    for (const Controller* sc : {&sc0, &sc1})
        sc->append(SYSTEM_LIST, roots + ":1:0:hasram:0\n" + admins + ":1:0:hasram:5\n");
    sc0.write(roots, "ROOTS-OWN-1");
    sc0.write(admins, "ADMINS-OWN1");
    sc0.onDisk([&] {
        const utimbuf longAgo{1000000, 1000000};
        EXPECT_EQ(::chown(admins.c_str(), ADMIN_UID, ADMIN_UID) | ::utime(admins.c_str(), &longAgo) |
                      ::utime(roots.c_str(), &longAgo),
                  0);
    });
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc1.waitForFile(roots, "ROOTS-OWN-1"));
    ASSERT_TRUE(sc1.waitForFile(admins, "ADMINS-OWN1"));

    // A change goes to the RAM on its way to the peer.
    ASSERT_TRUE(sc0.shell("printf ROOTS-OWN-2 >" + roots + " && printf ADMINS-OWN2 >" + admins).ok());
    ASSERT_TRUE(sc1.waitForFile(roots, "ROOTS-OWN-2"));
    ASSERT_TRUE(sc1.waitForFile(admins, "ADMINS-OWN2"));

    // Once I2 is cut, the next takeover restores what is newer in the RAM.
    breakPart("i2");
    ASSERT_TRUE(
        waitUntil("both miss I2", [&] { return sc0.exists(STALE_MARKER) && sc1.exists(STALE_MARKER); }));
    const std::string forged = std::string("ADMIN-WAS-1") + "\x7f\xff\xff\x01";  // A time far ahead.
    const auto write = [&](const char* user, const std::string& key) {
        return sc0.probe({"sram-write", key, "@-"}, {.user = user, .input = forged}).out;
    };
    // The client drops the message number of a write; the daemon logs it.
    EXPECT_THAT(write(ADMIN_USER, rootsKey), HasSubstr("status=8 "));
    for (const char* user : WITHOUT_ROLE)
        EXPECT_THAT(write(user, rootsKey), Not(HasSubstr("status=0 "))) << user;
    EXPECT_THAT(write(ADMIN_USER, recordKey), HasSubstr("status=0 "));
    EXPECT_THAT(write(ADMIN_USER, adminsKey), HasSubstr("status=0 "));

    sc0.breakPart("power");
    ASSERT_TRUE(sc1.waitForRole("MAIN"));
    ASSERT_TRUE(sc1.waitForFile(admins, "ADMIN-WAS-1"));
    EXPECT_EQ(sc1.read(roots), "ROOTS-OWN-2");
    EXPECT_EQ(sc0.timesLogged("Invalid HASRAM key: " + std::to_string(std::stoul(rootsKey, nullptr, 16))), 1);
}

}  // namespace
}  // namespace test
