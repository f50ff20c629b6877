// Checkpoints as users who are not their owners try to use them, through the door and in their directory;
// as the previous version left them; and as each user's own client uses them.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <libQELMsg/Messages.h>

#include "scenarios/fixture/Scenario.h"

namespace test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

const std::string CHKPT_DIR = "/var/opt/BRAMQEL/data/.failover/chkpt";
const std::string LOCAL_DIR = "/var/opt/BRAMQEL/data/.failover/local";
constexpr uid_t ADMIN = 2001, VISITOR = 2003;

std::string dataFile(int cd, int sd) {
    const std::string numbers = sd < 128 ? ".1.0" : ".7.2";
    return CHKPT_DIR + "/" + std::to_string(cd) + "." + std::to_string(sd) + numbers;
}

// Before the controller boots: the directory as the previous version had it, where every user could make
// names, and `work` done in it.
void asTheEarlierVersionLeftIt(const Controller& sc, const std::function<void()>& work) {
    sc.onDisk([&] {
        ::chmod(CHKPT_DIR.c_str(), 01777);
        work();
    });
}

std::string ask(const Controller& sc, const std::string& line, const std::string& user = "root") {
    return sc.shell("exec timeout 10 probe " + line, {.user = user}).out;
}

std::string rawCall(const Controller& sc, const std::string& request, const std::string& user) {
    return sc.shell("exec rawcall door 2 " + request, {.user = user}).out;
}

std::string ownerAndContent(const Controller& sc, const std::string& path) {
    return sc.shell("stat -c %U " + path + " && cat " + path).out;
}

const std::string REFUSED = " 8 " + std::to_string(INVALID_CHKPT_DESCRIPTOR_SID);

class CheckpointTrust : public Scenario {
protected:
    // Root's client 0 with dynamic session 128, and admin's client 1 with static session 5. Only root and
    // holders of a platform role reach the door.
    void openSessionsOfRootAndAdmin() {
        ASSERT_THAT(ask(sc0, "chkpt-init probe root -- chkpt-open-dyn 7 2 -- chkpt-write last root-state"),
                    HasSubstr("chkpt-open-dyn status=0 message=0 sd=128\nchkpt-write status=0"));
        ASSERT_THAT(ask(sc0, "chkpt-init probe admin -- chkpt-open-static 5 -- chkpt-write 5 admin-state",
                        ADMIN_USER),
                    HasSubstr("chkpt-write status=0"));
        for (const Controller* sc : {&sc0, &sc1}) {
            ASSERT_TRUE(sc->waitForFile(ROOT_FILE, "root-state"));
            ASSERT_TRUE(sc->waitForFile(ADMIN_FILE, "admin-state"));
        }
        records = ask(sc0, "chkpt-list");
        ASSERT_THAT(records, HasSubstr("count=4\n"));
    }

    const std::string ROOT_FILE = CHKPT_DIR + "/0.128.7.2";
    const std::string ADMIN_FILE = CHKPT_DIR + "/1.5.1.0";
    std::string records;
};

TEST_F(CheckpointTrust, DescriptorOfAnotherUserIsRefusedAndItsFilesStay) {
    ASSERT_TRUE(up());
    ASSERT_NO_FATAL_FAILURE(openSessionsOfRootAndAdmin());

    // Each method that takes a descriptor, called by admin with root's: the request and the reply words.
    const std::pair<std::string, std::string> calls[] =
        {
            {"7 0 128", REFUSED},         {"8 0", REFUSED},
            {"2 0 7 2", " -1" + REFUSED}, {"3 0 9", REFUSED},
            {"6 0 7 2", " -1" + REFUSED}, {"9 0 128", REFUSED},
            {"2 6 7 2", " -1" + REFUSED},  // a descriptor that nobody holds
        };
    for (const auto& [request, reply] : calls) {
        EXPECT_EQ(rawCall(sc0, request, ADMIN_USER), reply) << request;
    }

    // Root's program has ended; a program of the same name run by admin is not its successor.
    EXPECT_THAT(ask(sc0, "chkpt-init probe root -- chkpt-file 128 -- chkpt-shutdown", ADMIN_USER),
                HasSubstr("chkpt-file status=2 message=0 path=\n"));
    EXPECT_EQ(ask(sc0, "chkpt-list"), records);
    for (const Controller* sc : {&sc0, &sc1}) {
        EXPECT_EQ(sc->read(ROOT_FILE), "root-state") << sc->name();
    }

    // The owners go on where they were, on this main and on the next; root may close what is not its own.
    EXPECT_THAT(ask(sc0, "chkpt-init probe admin -- chkpt-read 5", ADMIN_USER),
                HasSubstr("data=admin-state\n"));
    ASSERT_TRUE(failOver());
    EXPECT_THAT(ask(sc1, "chkpt-init probe root -- chkpt-shutdown", ADMIN_USER), HasSubstr("status=0"));
    EXPECT_EQ(rawCall(sc1, "7 0 128", ADMIN_USER), REFUSED);
    EXPECT_THAT(ask(sc1, "chkpt-init probe root -- chkpt-read 128"), HasSubstr("data=root-state\n"));
    EXPECT_THAT(ask(sc1, "chkpt-init probe admin -- chkpt-read 5", ADMIN_USER),
                HasSubstr("data=admin-state\n"));
    EXPECT_EQ(rawCall(sc1, "7 1 5", "root"), " 0");
    EXPECT_TRUE(waitUntil("admin's session is gone", [&] { return !sc1.exists(ADMIN_FILE); }));
}

// What users left in the directory of the earlier version, which every user could write, under the names
// that root's client will be given next: it neither receives a checkpoint nor blocks one, and is kept.
TEST_F(CheckpointTrust, ObjectLeftByAnotherUserNeitherReceivesNorBlocksACheckpoint) {
    const std::string target = "/home/visitor/target";
    const std::pair<int, std::function<void(const std::string&)>> plants[] = {
        {128, [](const std::string& name) { std::ofstream(name) << "visitor-bytes"; }},
        {129, [](const std::string& name) { ::mkfifo(name.c_str(), 0644); }},
        {130, [&](const std::string& name) { ::symlink(target.c_str(), name.c_str()); }},
        {131,
         [](const std::string& name) { ::mkdir(name.c_str(), 0755), std::ofstream(name + "/x") << "x"; }},
        {5, [&](const std::string& name) { ::link(target.c_str(), name.c_str()); }},
    };
    asTheEarlierVersionLeftIt(sc0, [&] {
        std::ofstream(target) << "target\n";
        ::lchown(target.c_str(), VISITOR, VISITOR);
        for (const auto& [sd, plant] : plants) {
            plant(dataFile(0, sd));
            ::lchown(dataFile(0, sd).c_str(), VISITOR, VISITOR);
        }
    });
    ASSERT_TRUE(up());
    EXPECT_FALSE(sc0.run({"ln", "-s", target, dataFile(0, 132)}, {.user = ORDINARY_USER}).ok());
    ASSERT_THAT(ask(sc0,
                    "chkpt-init probe -- chkpt-open-dyn 7 2 -- chkpt-open-dyn 7 2 -- chkpt-open-dyn 7 2 -- "
                    "chkpt-open-dyn 7 2 -- chkpt-open-static 5"),
                HasSubstr("sd=131\nchkpt-open-static status=0"));

    for (const auto& [sd, plant] : plants) {
        const std::string number = std::to_string(sd);
        const std::string state = "root-state-" + number;
        EXPECT_THAT(ask(sc0, "chkpt-init probe -- chkpt-read " + number), Not(HasSubstr("visitor"))) << sd;
        EXPECT_THAT(
            ask(sc0, "chkpt-init probe -- chkpt-write " + number + " " + state + " -- chkpt-read " + number),
            HasSubstr("chkpt-write status=0 message=0\nchkpt-read status=0 message=0 data=" + state))
            << sd;
        EXPECT_EQ(ownerAndContent(sc0, dataFile(0, sd)), "root\n" + state) << sd;
        EXPECT_TRUE(sc1.waitForFile(dataFile(0, sd), state)) << sd;
    }
    EXPECT_EQ(sc0.read(target), "target\n");
    EXPECT_EQ(sc0.shell("cat " + LOCAL_DIR + "/0.128.7.2.moved-* " + LOCAL_DIR + "/0.131.7.2.moved-*/x").out,
              "visitor-bytesx");
    EXPECT_EQ(sc0.timesLogged("was in the way of a checkpoint's data file"), 5);
}

// Nobody but the daemon makes names among the checkpoints, however hard a user tries, and the clients of
// root and of admin go on writing meanwhile.
TEST_F(CheckpointTrust, UserWhoKeepsPlantingCostsNoWriteAndFloodsNoLog) {
    ASSERT_TRUE(up());
    for (const char* user : {"root", ADMIN_USER}) {
        ASSERT_THAT(
            ask(sc0, "chkpt-init probe " + std::string(user) + " -- chkpt-open-static 0 -- chkpt-file 0",
                user),
            HasSubstr("chkpt-file status=2"));
    }
    const std::string planter =
        "end=$(($(date +%s) + 20)); for i in 1 2 3 4 5 6 7 8; do perl -e '"
        "while (time < $ARGV[0] && ! -e \"/tmp/stop\") { symlink(\"/etc/shadow\", $_) "
        "for @ARGV[1..2] }' $end " +
        dataFile(0, 0) + " " + dataFile(1, 0) + " & done; wait";
    auto planting = sc0.start({"sh", "-c", planter}, {.user = ORDINARY_USER});

    for (int round = 1; round <= 5; ++round) {
        for (const char* user : {"root", ADMIN_USER}) {
            const std::string state = std::string(user) + "-" + std::to_string(round);
            EXPECT_THAT(
                ask(sc0, "chkpt-init probe " + std::string(user) + " -- chkpt-write 0 " + state, user),
                HasSubstr("chkpt-write status=0"))
                << state;
        }
    }
    sc0.write("/tmp/stop", "");
    planting.get();

    EXPECT_EQ(ownerAndContent(sc0, dataFile(0, 0)), "root\nroot-5");
    EXPECT_EQ(ownerAndContent(sc0, dataFile(1, 0)), "admin\nadmin-5");
    EXPECT_EQ(sc0.timesLogged("in the way"), 0);
    EXPECT_EQ(sc0.timesLogged("out of the way"), 0);
}

// A list that a user wrote on the spare before any program used checkpoints is never read.
TEST_F(CheckpointTrust, ListThatAUserWritesOnTheSpareIsNotTheNextMains) {
    ASSERT_TRUE(up());
    const std::string list = CHKPT_DIR + "/chkpt.list";
    sc1.shell("for n in $(seq 1024); do echo 999999:$n:-1:0:0:planted:x; done >" + list,
              {.user = ORDINARY_USER});
    ASSERT_TRUE(failOver());

    EXPECT_THAT(ask(sc1, "chkpt-init probe -- chkpt-open-static 5 -- chkpt-items"),
                AllOf(HasSubstr("chkpt-init status=0"), HasSubstr("count=2\n")));
    EXPECT_THAT(sc1.read(list), Not(HasSubstr("planted")));
}

// Upgrade: the previous version wrote the list and the data files, and no owners. Each program finds its
// own data, here and on the next main, and root's program of the same name takes none of it.
TEST_F(CheckpointTrust, ClientOfTheEarlierVersionKeepsItsDataAndOwner) {
    asTheEarlierVersionLeftIt(sc0, [&] {
        std::ofstream(CHKPT_DIR + "/chkpt.list") << "999999:0:-1:1:0:probe:\n0:0:5:1:0::\n";
        std::ofstream(dataFile(0, 5)) << "admin-state";
        ::chown(dataFile(0, 5).c_str(), ADMIN, ADMIN);
    });
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc1.waitForFile(dataFile(0, 5), "admin-state"));

    EXPECT_THAT(
        ask(sc0, "chkpt-init probe -- chkpt-open-static 5 -- chkpt-read 5 -- chkpt-write 5 root-state"),
        HasSubstr("chkpt-write status=0"));
    EXPECT_EQ(ownerAndContent(sc0, dataFile(0, 5)), "admin\nadmin-state");
    EXPECT_EQ(ownerAndContent(sc0, dataFile(1, 5)), "root\nroot-state");
    EXPECT_THAT(ask(sc0, "chkpt-init probe -- chkpt-read 5", ADMIN_USER), HasSubstr("data=admin-state\n"));

    ASSERT_TRUE(sc1.waitForFile(dataFile(1, 5), "root-state"));
    ASSERT_TRUE(failOver());
    EXPECT_THAT(ask(sc1, "chkpt-init probe -- chkpt-read 5 -- chkpt-write 5 admin-later", ADMIN_USER),
                AllOf(HasSubstr("data=admin-state\n"), HasSubstr("chkpt-write status=0")));
    EXPECT_THAT(ask(sc1, "chkpt-init probe -- chkpt-read 5"), HasSubstr("data=root-state\n"));
}

// What a user left at the names of the daemon's own files while every user could make names there neither
// keeps the daemon from writing them nor is lost to that, also before any program has kept a checkpoint.
TEST_F(CheckpointTrust, WhatAUserLeftAtTheDaemonsOwnNamesIsKeptAndBlocksNothing) {
    asTheEarlierVersionLeftIt(sc0, [&] {
        const std::string owners = CHKPT_DIR + "/chkpt.owners";
        const std::string list = CHKPT_DIR + "/chkpt.list";
        ::mkdir(owners.c_str(), 0755);
        std::ofstream(owners + "/x") << "visitor-dir";
        std::ofstream(list) << "visitor-list";
        for (const std::string& planted : {owners, owners + "/x", list}) {
            ::lchown(planted.c_str(), VISITOR, VISITOR);
        }
    });
    ASSERT_TRUE(up());
    EXPECT_THAT(ask(sc0, "chkpt-init probe -- chkpt-open-static 5 -- chkpt-write 5 root-state"),
                HasSubstr("chkpt-write status=0 message=0"));
    EXPECT_EQ(
        sc0.shell("cat " + LOCAL_DIR + "/chkpt.list.moved-* " + LOCAL_DIR + "/chkpt.owners.moved-*/x").out,
        "visitor-listvisitor-dir");
}

// The owners are written as surely as the list, or the next main would not know whose a client is.
TEST_F(CheckpointTrust, OwnerOfAClientCannotBeKeptFromTheNextMain) {
    ASSERT_TRUE(up());
    EXPECT_FALSE(sc0.run({"mkdir", CHKPT_DIR + "/chkpt.owners"}, {.user = ORDINARY_USER}).ok());
    ASSERT_THAT(ask(sc0, "chkpt-init probe -- chkpt-open-static 5 -- chkpt-write 5 admin-state", ADMIN_USER),
                HasSubstr("chkpt-write status=0"));
    ASSERT_TRUE(sc1.waitForFile(dataFile(0, 5), "admin-state"));
    ASSERT_TRUE(failOver());
    EXPECT_THAT(ask(sc1, "chkpt-init probe -- chkpt-read 5", ADMIN_USER), HasSubstr("data=admin-state\n"));
}

// Sessions whose client record is gone are still their client's: no new client is given that descriptor.
TEST_F(CheckpointTrust, DescriptorWithSessionsLeftIsNotHandedOnWithThem) {
    ASSERT_TRUE(up());
    ASSERT_THAT(ask(sc0, "chkpt-init probe root -- chkpt-shutdown -- chkpt-open-static 5 -- chkpt-write 5 B"),
                HasSubstr("chkpt-write status=0"));
    ASSERT_THAT(ask(sc0, "chkpt-init probe admin -- chkpt-open-static 6 -- chkpt-write 6 C -- chkpt-close -1",
                    ADMIN_USER),
                HasSubstr("chkpt-close status=0"));

    EXPECT_THAT(ask(sc0, "chkpt-init other -- chkpt-read 5 -- chkpt-read 6", ADMIN_USER),
                Not(HasSubstr("data=")));
    EXPECT_THAT(ask(sc0, "chkpt-init other -- chkpt-read 5 -- chkpt-read 6"), Not(HasSubstr("data=")));
    EXPECT_EQ(ownerAndContent(sc0, dataFile(0, 5)), "root\nB");
    EXPECT_EQ(ownerAndContent(sc0, dataFile(1, 6)), "admin\nC");
    EXPECT_TRUE(sc1.waitForFile(dataFile(0, 5), "B"));
    EXPECT_TRUE(sc1.waitForFile(dataFile(1, 6), "C"));
}

// A client that shut down keeps its descriptor, and is served on it as root's is.
TEST_F(CheckpointTrust, ClientThatShutDownGoesOnWithItsDescriptor) {
    ASSERT_TRUE(up());
    for (const char* user : {"root", ADMIN_USER}) {
        EXPECT_THAT(ask(sc0,
                        "chkpt-init probe -- chkpt-open-static 5 -- chkpt-write 5 one -- chkpt-shutdown -- "
                        "chkpt-open-static 5 -- chkpt-write 5 two -- chkpt-read 5",
                        user),
                    AllOf(Not(HasSubstr("status=8")), HasSubstr("data=two\n")))
            << user;
    }
}

// Each user's client, also one of a user who holds a role only through its process's groups, writes, and
// reads its own data back on the next main.
TEST_F(CheckpointTrust, EveryUsersClientReadsItsOwnDataOnTheNextMain) {
    struct Client {
        std::string user;
        std::string runAs;
        std::string program;
    };
    const Client clients[] = {
        {"root", "root", "probe"},
        {"admin", "admin", "probe"},
        {"appuser", "root", "setpriv --reuid=appuser --regid=appuser --groups=platoper probe"},
    };
    const auto run = [](const Controller& sc, const Client& client, const std::string& steps) {
        return sc
            .shell("exec timeout 10 " + client.program + " chkpt-init probe -- " + steps,
                   {.user = client.runAs})
            .out;
    };
    ASSERT_TRUE(up());
    for (int cd = 0; const Client& client : clients) {
        const std::string& user = client.user;
        ASSERT_THAT(run(sc0, client,
                        "chkpt-open-static 5 -- chkpt-open-dyn 7 2 -- chkpt-write 5 " + user +
                            "-static -- chkpt-write last " + user + "-dynamic"),
                    HasSubstr("chkpt-write status=0 message=0\nchkpt-write status=0"))
            << user;
        EXPECT_EQ(sc0.shell("stat -c '%U %a' " + dataFile(cd, 5)).out, user + " 644\n");
        ASSERT_TRUE(sc1.waitForFile(dataFile(cd, 5), user + "-static")) << user;
        ASSERT_TRUE(sc1.waitForFile(dataFile(cd++, 128), user + "-dynamic")) << user;
    }
    EXPECT_EQ(sc1.shell("stat -c %a " + CHKPT_DIR).out, "755\n");

    ASSERT_TRUE(failOver());
    for (const Client& client : clients) {
        EXPECT_THAT(run(sc1, client, "chkpt-read 5 -- chkpt-read 128"),
                    AllOf(HasSubstr("data=" + client.user + "-static\n"),
                          HasSubstr("data=" + client.user + "-dynamic\n")))
            << client.user;
    }
}

}  // namespace
}  // namespace test
