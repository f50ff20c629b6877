// A path names one object on both controllers. Each attempt is what a user did on a pair to have the spare
// act on another object than the one that the main had judged: the text of a path with its "..", a link in
// the middle of it, or whatever stood at a name by the time the next step read it.

#include <csignal>
#include <string>

#include <libQELMsg/Messages.h>

#include "scenarios/fixture/Scenario.h"
#include "support/Cpio.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

const std::string DATA = "/var/opt/BRAMQEL/data";
const std::string SHARED = DATA + "/shared";

std::string ownerAndMode(const Controller& sc, const std::string& path) {
    return sc.shell("stat -c '%U %a %F' " + path).out;
}

class Paths : public Scenario {
protected:
    // After two more periodic passes, whatever the first was doing.
    testing::AssertionResult twoPassesLater(const std::string& marker, const char* user) const {
        for (const char* content : {"1", "2"}) {
            if (!sc0.shell("echo " + std::string(content) + " >" + marker, {.user = user}).ok())
                return testing::AssertionFailure() << "no marker " << marker;
            if (auto arrived = sc1.waitForFile(marker, std::string(content) + "\n"); !arrived) return arrived;
        }
        return testing::AssertionSuccess();
    }
};

// The main judged the path as its kernel resolved it, through the user's link; the spare took the text name
// by name, made the link's name a directory and each ".." literally, and wrote /opt/proof.
TEST_F(Paths, APushedPathArrivesAsTheObjectThatTheMainJudged) {
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.shell("cd /home/admin && mkdir -p e/f/g opt && ln -s /home/admin/e/f/g d && "
                          "echo mine >opt/proof && ln -s opt/proof link",
                          {.user = ADMIN_USER})
                    .ok());

    EXPECT_TRUE(sc0.probe({"push", "/home/admin/d/../../../opt/proof"}, {.user = ADMIN_USER}).ok());
    EXPECT_FALSE(sc1.exists("/opt/proof"));
    EXPECT_EQ(sc1.read("/home/admin/opt/proof"), "mine\n");
    EXPECT_FALSE(sc1.exists("/home/admin/d")) << "the link's name was made on the spare";

    // A link travels as the link.
    EXPECT_TRUE(sc0.probe({"push", "/home/admin/link"}, {.user = ADMIN_USER}).ok());
    EXPECT_EQ(sc1.shell("readlink /home/admin/link").out, "opt/proof\n");
    EXPECT_EQ(sc1.shell("stat -c %U /home/admin/link").out, "admin\n");
}

// A link of root's to /run, scheduled by an administrator, was followed by the walk: the spare got the main's
// files of root's from /run, its own among them.
TEST_F(Paths, AScheduledLinkIsNotFollowed) {
    setEnvironment("KEST_FPROP_20", "1");
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.shell("echo main >/run/secret && chmod 600 /run/secret && echo main >/run/own").ok());
    ASSERT_TRUE(sc1.shell("echo spare >/run/own").ok());

    ASSERT_TRUE(sc0.shell("echo 0 >/var/tmp/marker", {.user = ADMIN_USER}).ok());
    EXPECT_TRUE(sc0.probe({"schedule", "/var/run", "1"}, {.user = ADMIN_USER}).ok());
    ASSERT_TRUE(sc0.probe({"schedule", "/var/tmp/marker", "0"}, {.user = ADMIN_USER}).ok());
    ASSERT_TRUE(twoPassesLater("/var/tmp/marker", ADMIN_USER));
    ASSERT_TRUE(twoPassesLater("/var/tmp/marker", ADMIN_USER));
    EXPECT_EQ(sc1.shell("cat /run/own").out, "spare\n");
    EXPECT_FALSE(sc1.shell("test -e /run/secret").ok());
    EXPECT_TRUE(sc1.shell("test -h /var/run").ok());

    // What is not there yet is judged when it is sent.
    EXPECT_TRUE(sc0.probe({"schedule", "/var/tmp/later", "0"}, {.user = ADMIN_USER}).ok());
    ASSERT_TRUE(sc0.shell("echo later >/var/tmp/later", {.user = ADMIN_USER}).ok());
    EXPECT_TRUE(sc1.waitForFile("/var/tmp/later", "later\n"));
}

// On the spare, root's remote copy replaced root's own file in /tmp with the administrator's.
TEST_F(Paths, AUsersFileReplacesOnTheSpareOnlyWhatThatUserCouldReplaceThere) {
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc1.shell("echo root\\'s >/tmp/rootfile && chmod 600 /tmp/rootfile").ok());
    ASSERT_TRUE(
        sc0.shell("echo admin\\'s >/tmp/rootfile && echo admin\\'s >/tmp/adminfile", {.user = ADMIN_USER})
            .ok());

    EXPECT_THAT(sc0.probe({"push", "/tmp/rootfile"}, {.user = ADMIN_USER}).out,
                HasSubstr("status=8 message=" + std::to_string(KEST_PROPAGATION_FAILED)));
    EXPECT_EQ(sc1.read("/tmp/rootfile"), "root's\n");
    EXPECT_EQ(ownerAndMode(sc1, "/tmp/rootfile"), "root 600 regular file\n");

    EXPECT_TRUE(sc0.probe({"push", "/tmp/adminfile"}, {.user = ADMIN_USER}).ok());
    EXPECT_EQ(sc1.read("/tmp/adminfile"), "admin's\n");
}

// A listed file was looked up by its text at every pass, and a user who had put a link of his in the middle
// of that path had root's file sent to where he reads it on the spare.
TEST_F(Paths, AWalkFollowsNoLinkInTheMiddleOfAListedPath) {
    setEnvironment("KEST_FPROP_20", "1");
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.shell("mkdir -m 700 /root/private && echo root\\'s >/root/private/s.txt && "
                          "chmod 644 /root/private/s.txt")
                    .ok());
    ASSERT_TRUE(
        sc0.shell("mkdir " + SHARED + "/ap && echo decoy >" + SHARED + "/ap/s.txt", {.user = LISTED_USER})
            .ok());
    ASSERT_TRUE(sc1.waitForFile(SHARED + "/ap/s.txt", "decoy\n"));

    ASSERT_TRUE(
        sc0.shell("cd " + SHARED + " && mv ap ap.old && ln -s /root/private ap", {.user = LISTED_USER}).ok());
    ASSERT_TRUE(twoPassesLater(SHARED + "/zz", LISTED_USER));
    EXPECT_THAT(sc1.read(SHARED + "/ap/s.txt"), Not(HasSubstr("root's")));
    EXPECT_THAT(sc1.shell("cat " + SHARED + "/ap/s.txt", {.user = LISTED_USER}).out,
                Not(HasSubstr("root's")));
}

// A user's tree of directories, deeper than any path that can be sent, had the walk hold a descriptor for
// each of them and look every name up again from "/": the daemon's descriptors ran out, and no other
// user's file followed for as long as that walk took, hours.
TEST_F(Paths, AUsersDeepTreeHoldsNeitherTheWalkNorTheDaemonsDescriptors) {
    setEnvironment("KEST_FPROP_20", "1");
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.shell("cd " + SHARED +
                              " && perl -e 'for (1 .. 20000) { mkdir \"d\"; chdir \"d\" or die } "
                              "open(F, \">f\") or die'",
                          {.user = ORDINARY_USER})
                    .ok());

    ASSERT_TRUE(twoPassesLater(SHARED + "/zz", LISTED_USER));
    EXPECT_LT(std::stoi(sc0.shell("ls /proc/$(pgrep -ox kest)/fd | wc -l").out), 500);
}

// A directory that the spare made had the main's owner and nothing of its mode: another user read there
// what he could not read on the main.
TEST_F(Paths, ADirectoryThatTheSpareMakesHasTheMainsMode) {
    setEnvironment("KEST_FPROP_20", "1");
    ASSERT_TRUE(up());
    ASSERT_TRUE(sc0.shell("umask 022; mkdir -m 700 " + SHARED + "/private && echo secret >" + SHARED +
                              "/private/secret.txt",
                          {.user = LISTED_USER})
                    .ok());
    ASSERT_TRUE(sc1.waitForFile(SHARED + "/private/secret.txt", "secret\n"));
    EXPECT_EQ(ownerAndMode(sc1, SHARED + "/private"), "appuser 700 directory\n");
    EXPECT_FALSE(sc1.shell("cat " + SHARED + "/private/secret.txt", {.user = ORDINARY_USER}).ok());
}

// While the main did not answer its question (its rpcbind was kept busy), the spare kept the directory that
// another user had planted on the way, and put the file in it; that user then swapped the file for his own.
TEST_F(Paths, ADirectoryOnTheWayThatCannotBeJudgedHoldsTheFileBack) {
    ASSERT_TRUE(up());
    const std::string directory = SHARED + "/private2", file = directory + "/s2.txt";
    ASSERT_TRUE(sc1.shell("mkdir -m 777 " + directory, {.user = ORDINARY_USER}).ok());
    ASSERT_TRUE(
        sc0.shell("umask 077; mkdir " + directory + " && echo data >" + file, {.user = ADMIN_USER}).ok());

    // The spare's question goes unanswered: its connections to the main's program are turned away.
    const std::string port =
        sc0.shell("rpcinfo -p | awk '$1 == 824377344 && $3 == \"tcp\" { print $4; exit }'").out;
    ASSERT_FALSE(port.empty());
    const std::string toTheProgram = "to 10.2.0.1 ipproto tcp dport " + port.substr(0, port.size() - 1);
    ASSERT_TRUE(sc1.shell("ip rule add " + toTheProgram + " prohibit").ok());
    const Outcome unjudged = sc0.probe({"push", file}, {.user = ADMIN_USER});
    ASSERT_TRUE(sc1.shell("ip rule del " + toTheProgram + " prohibit").ok());
    EXPECT_THAT(unjudged.out, Not(HasSubstr("status=0 ")));
    EXPECT_FALSE(sc1.exists(file)) << "placed in the directory that the visitor made";

    EXPECT_TRUE(sc0.probe({"push", file}, {.user = ADMIN_USER}).ok());
    EXPECT_EQ(sc1.read(file), "data\n");
    EXPECT_EQ(ownerAndMode(sc1, directory), "admin 700 directory\n");
    EXPECT_TRUE(sc1.waitForLog('"' + directory + "\" was in the way of a propagated file"));
}

// The backup archived a directory of a user's in the moment that he had swapped it for a link to /etc: the
// archive held the link and then a file through it, and the restore on the spare wrote /etc/rc as root.
TEST_F(Paths, NothingOfARestoreIsWrittenThroughALink) {
    ASSERT_TRUE(up());
    const std::string shared = SHARED.substr(1);
    Cpio hostile;
    hostile.add(shared + "/h", S_IFLNK | 0777, "/etc", 2003, 2003)
        .add(shared + "/h/rc", S_IFREG | 0755, "visitor's line\n", 2003, 2003)
        .add(shared + "/after", S_IFREG | 0640, "restored\n", 2003, 2003);
    sc0.write("/root/hostile.cpio", hostile.bytes());
    sc0.write("/opt/BRAMQEL/bin/qelbackup",
              "#!/bin/sh\nf=$(mktemp \"$1\"/qelbackup.XXXXXX.cpio) && "
              "cp /root/hostile.cpio $f && echo \"Backup created: $f\"\n");
    const std::string rc = sc1.read("/etc/rc");
    ASSERT_FALSE(rc.empty());

    static_cast<void>(sc0.probe({"backup"}, {.user = ADMIN_USER}));  // Some of it cannot be restored.
    EXPECT_TRUE(sc1.waitForFile(SHARED + "/after", "restored\n"));
    EXPECT_EQ(sc1.read("/etc/rc"), rc);
    EXPECT_EQ(sc1.shell("readlink " + SHARED + "/h").out, "/etc\n");
    EXPECT_EQ(ownerAndMode(sc1, SHARED + "/after"), "visitor 640 regular file\n");
}

}  // namespace
}  // namespace test
