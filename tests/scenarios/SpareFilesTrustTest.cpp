#include <sys/stat.h>

#include <future>
#include <sstream>

#include "scenarios/fixture/Scenario.h"
#include "support/TempDir.h"

// What users without the daemon's trust tried against the files that reach the spare.
namespace {

using test::Controller;
using test::LISTED_USER;
using test::ORDINARY_USER;
using testing::HasSubstr;

const std::string DATA = "/var/opt/BRAMQEL/data";
const std::string SHARED = DATA + "/shared";
const std::string WORK_FILES = DATA + "/.failover/tmp";

// Owner, group, mode, size and content: what has to arrive.
std::string describe(const Controller& sc, const std::string& path) {
    std::ostringstream text;
    sc.onDisk([&] {
        struct stat file {};
        if (::lstat(path.c_str(), &file) != 0) return;
        text << file.st_uid << ':' << file.st_gid << " mode " << std::oct << file.st_mode << std::dec
             << " size " << file.st_size << " content " << std::hash<std::string>()(test::contentOf(path));
    });
    return text.str();
}

class SpareFilesTrust : public test::Scenario {
protected:
    // A file of `owner`'s in the directory that users share, made whole before anybody sees it.
    std::string usersFile(const std::string& name, const std::string& owner, const std::string& mode,
                          const std::string& size = "4K") const {
        const std::string path = SHARED + "/" + name;
        EXPECT_TRUE(sc0.shell("head -c " + size + " /dev/urandom >/next && chown " + owner + ":" + owner +
                              " /next && chmod " + mode + " /next && mv /next " + path)
                        .ok());
        return path;
    }

    testing::AssertionResult push(const std::string& path) const {
        const test::Outcome pushed = sc0.probe({"push", path});
        if (pushed.ok()) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "push of " << path << ": " << pushed;
    }
};

// The owner's own packer could be traced and made to write any archive, a set-uid file of root's too.
TEST_F(SpareFilesTrust, TheFilesOwnerControlsNoProcessThatPacksIt) {
    ASSERT_TRUE(up());
    const std::string large = usersFile("large", LISTED_USER, "4755", "60M");

    const std::string watcher =
        "end=$(($(date +%s) + 60)); while [ $(date +%s) -lt $end ]; do"
        "  for p in $(pgrep -x tar; pgrep -x cp); do"
        "    if kill -STOP $p 2>/dev/null; then kill -CONT $p; echo controlled; exit 0; fi;"
        "    echo seen; exit 0;"
        "  done; "
        "done; echo none";
    auto watched = sc0.start({"sh", "-c", watcher}, {.user = LISTED_USER});
    constexpr int mostPushes = 20;
    for (int i = 0; i < mostPushes && watched.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
         ++i) {
        static_cast<void>(push(large));  // Whether it arrives is judged below, once nobody interferes.
    }
    const test::Outcome seen = watched.get();
    EXPECT_EQ(seen.out, "seen\n") << "what the owner could do to the process that packed the file";
    ASSERT_TRUE(push(large));
    EXPECT_EQ(describe(sc1, large), describe(sc0, large));
}

// With the work files in a directory that anybody could list and write, a user read another's file in an
// archive, or had root's remote copy write through a link.
TEST_F(SpareFilesTrust, NoUserCanListOrTakeAWorkFileOnEitherController) {
    ASSERT_TRUE(up());
    sc1.write("/root/victim", "root's");
    const struct {
        const char* attempt;
        std::string script;
    } attempts[] = {
        {"list", "ls -A " + WORK_FILES},
        {"create", "touch " + WORK_FILES + "/taken"},
        {"link", "ln -s /root/victim " + WORK_FILES + "/planted.tar"},
    };
    for (const Controller* sc : {&sc0, &sc1}) {
        for (const char* user : {ORDINARY_USER, LISTED_USER}) {
            for (const auto& [attempt, script] : attempts) {
                EXPECT_FALSE(sc->shell(script, {.user = user}).ok())
                    << attempt << " as " << user << " on " << sc->name();
            }
        }
    }

    // As the attacker did it: watch the main for the name of an archive, and take it on the spare first.
    const std::string secret = usersFile("secret", LISTED_USER, "600", "30M");
    constexpr int attacks = 3;
    for (int i = 0; i < attacks; ++i) {
        auto pushed = std::async(std::launch::async, [&] { return push(secret); });
        for (int look = 0;
             look < 100 && pushed.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++look) {
            const std::string names =
                sc0.shell("cd " + WORK_FILES + " && ls *.tar", {.user = ORDINARY_USER}).out;
            if (names.empty()) continue;
            const std::string name = names.substr(0, names.find('\n'));
            sc1.shell("ln -s /root/victim " + WORK_FILES + "/" + name, {.user = ORDINARY_USER});
            break;
        }
        EXPECT_TRUE(pushed.get());
    }
    EXPECT_TRUE(sc1.read("/root/victim") == "root's") << "root's file was written through a link";
    EXPECT_EQ(describe(sc1, secret), describe(sc0, secret));
}

// A directory that a user made on the spare at the name of another's file blocked it for good, and after a
// takeover the new main held it in place of the data.
TEST_F(SpareFilesTrust, WhatAUserPlantedOnTheSpareIsMovedAsideAndTheFileArrives) {
    ASSERT_TRUE(up());
    const struct {
        const char* name;
        const char* plant;
    } plants[] = {
        {"directory", "mkdir %s && touch %s/inside"},
        {"link", "ln -s /etc/passwd %s"},
        {"pipe", "mkfifo %s"},
        {"file", "echo visitor\\'s >%s"},
    };
    std::vector<std::string> files;
    for (const auto& [name, plant] : plants) {
        const std::string path = usersFile(name, LISTED_USER, "640");
        std::string script = plant;
        for (auto at = script.find("%s"); at != std::string::npos; at = script.find("%s")) {
            script.replace(at, 2, path);
        }
        ASSERT_TRUE(sc1.shell(script, {.user = ORDINARY_USER}).ok()) << name;
        EXPECT_TRUE(push(path)) << name;
        EXPECT_EQ(describe(sc1, path), describe(sc0, path)) << name;
        EXPECT_TRUE(sc1.waitForLog('"' + path + "\" was in the way of a propagated file, and is now \"" +
                                   path + ".moved-"))
            << name;
        EXPECT_EQ(sc1.shell("ls -d " + path + ".moved-*").out.empty(), false) << name << " was lost";
        files.push_back(path);
    }

    ASSERT_TRUE(failOver());
    for (const std::string& path : files) EXPECT_EQ(describe(sc1, path), describe(sc0, path)) << path;
}

}  // namespace

// A user made on the spare, in the directory that users share, the directory that another user's file was
// to arrive in. The file arrived in it, and he put his own in its place before the takeover.
TEST_F(SpareFilesTrust, ADirectoryThatAUserPlantedOnTheWayToAnothersFileIsMovedAside) {
    ASSERT_TRUE(up());
    const std::string directory = SHARED + "/app";
    const std::string data = directory + "/data";
    ASSERT_TRUE(sc1.shell("mkdir -m 777 " + directory, {.user = ORDINARY_USER}).ok());
    ASSERT_TRUE(
        sc0.shell("mkdir " + directory + " && head -c 4K /dev/urandom >" + data + " && chmod 600 " + data,
                  {.user = LISTED_USER})
            .ok());

    ASSERT_TRUE(push(data));
    EXPECT_TRUE(sc1.waitForLog('"' + directory + "\" was in the way of a propagated file, and is now \"" +
                               directory + ".moved-"));
    const test::Outcome kept = sc1.shell("stat -c %U " + directory + ".moved-*");
    EXPECT_EQ(kept.out, std::string(ORDINARY_USER) + "\n") << "the planted directory was not kept";
    EXPECT_EQ(sc1.shell("stat -c %U:%G " + directory).out, sc0.shell("stat -c %U:%G " + directory).out);

    EXPECT_FALSE(sc1.shell("rm -f " + data + " && echo forged >" + data, {.user = ORDINARY_USER}).ok());
    ASSERT_TRUE(failOver());
    EXPECT_EQ(describe(sc1, data), describe(sc0, data));
}
