// Checkpoints as users who are not their owners try to use them: through the door and in the shared
// directory.

#include <libQELMsg/Messages.h>

#include "scenarios/fixture/Scenario.h"

namespace test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

const std::string CHKPT_DIR = "/var/opt/BRAMQEL/data/.failover/chkpt";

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

TEST_F(CheckpointTrust, PlantedObjectNeitherReceivesNorBlocksACheckpoint) {
    ASSERT_TRUE(up());
    sc0.write("/home/visitor/target", "target\n");
    sc0.shell("chown visitor: /home/visitor/target");

    // What the visitor puts under the names that root's client will be given next.
    const std::pair<int, std::string> plants[] = {
        {128, "echo visitor-bytes >NAME"},        {129, "mkfifo NAME"},
        {130, "ln -s /home/visitor/target NAME"}, {131, "mkdir NAME && echo visitor-bytes >NAME/x"},
        {5, "ln /home/visitor/target NAME"},
    };
    for (const auto& [sd, plant] : plants) {
        std::string script = plant;
        const std::string name = CHKPT_DIR + "/0." + std::to_string(sd) + (sd < 128 ? ".1.0" : ".7.2");
        script.replace(script.find("NAME"), 4, name);
        if (script.find("NAME") != std::string::npos) script.replace(script.find("NAME"), 4, name);
        ASSERT_TRUE(sc0.shell(script, {.user = ORDINARY_USER}).ok()) << script;
    }
    ASSERT_THAT(ask(sc0,
                    "chkpt-init probe -- chkpt-open-dyn 7 2 -- chkpt-open-dyn 7 2 -- chkpt-open-dyn 7 2 -- "
                    "chkpt-open-dyn 7 2 -- chkpt-open-static 5"),
                HasSubstr("sd=131\nchkpt-open-static status=0"));

    for (const auto& [sd, plant] : plants) {
        const std::string number = std::to_string(sd);
        const std::string name = CHKPT_DIR + "/0." + number + (sd < 128 ? ".1.0" : ".7.2");
        const std::string state = "root-state-" + number;
        EXPECT_THAT(ask(sc0, "chkpt-init probe -- chkpt-read " + number),
                    AllOf(HasSubstr("chkpt-read status=0"), Not(HasSubstr("visitor"))))
            << plant;
        EXPECT_THAT(
            ask(sc0, "chkpt-init probe -- chkpt-write " + number + " " + state + " -- chkpt-read " + number),
            HasSubstr("chkpt-write status=0 message=0\nchkpt-read status=0 message=0 data=" + state))
            << plant;
        EXPECT_EQ(ownerAndContent(sc0, name), "root\n" + state) << plant;
        EXPECT_TRUE(sc1.waitForFile(name, state)) << plant;
    }
    EXPECT_EQ(sc0.read("/home/visitor/target"), "target\n");
}

}  // namespace
}  // namespace test
