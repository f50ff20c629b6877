// What the health tests must not take for a fault.

#include <csignal>
#include <filesystem>

#include "scenarios/Roles.h"

namespace test {
namespace {

using testing::HasSubstr;
using testing::Not;

class Health : public Scenario {
protected:
    // Replaces a command by one that reports 1 KB free, and plenty only when it is asked again no sooner
    // than a second later. Then it begins anew.
    void reportShortages(const std::string& command, const std::string& textBeforeTheNumber) const {
        const std::string script = R"(
            now=$(date +%s%N) began=/tmp/shortage-${0##*/} free=1
            if [ ! -e "$began" ]; then
                echo "$now" >"$began"
            elif [ $((now - $(cat "$began"))) -ge 1000000000 ]; then
                rm "$began"
                free=99999999
            fi
            echo "$text $free"
        )";
        sc0.write(command, "#!/bin/sh\ntext='" + textBeforeTheNumber + "'" + script);
        sc0.onDisk([&] { std::filesystem::permissions(command, std::filesystem::perms::all); });
    }
};

TEST_F(Health, ShortageThatIsOverAfterTheHoldTimeIsNoFault) {
    setSpeed(10);
    sc0.configure("AVAIL_DISK_SPACE_HOLD_TIME", "11");
    sc0.configure("AVAIL_SYS_MEMORY_HOLD_TIME", "11");
    reportShortages("/usr/bin/df", "/dev/sda1");
    reportShortages("/usr/sbin/swap", "total: 9k bytes allocated + 0k reserved = 9k used,");
    sc0.boot();

    for (const std::string test : {"disk space test ", "system memory test "}) {
        ASSERT_TRUE(sc0.waitForLog(test));
        EXPECT_THAT(sc0.log(), HasSubstr(test + "PASSED"));
        EXPECT_THAT(sc0.log(), Not(HasSubstr(test + "FAILED")));
    }
    // The 1 KB of the shortage, with the 8 MiB that the MAIN keeps for its last push once it has made them:
    // they count as free.
    std::string status;
    EXPECT_TRUE(waitUntil("the disk's record keeps the shortage", [&] {
        status = sc0.probe({"status"}).out;
        return status.find("available=1\n") != std::string::npos ||
               status.find("available=8193\n") != std::string::npos;
    })) << status;
}

TEST_F(Health, BoardThatWentOffUnannouncedIsNoBadPath) {
    const auto waitUntilListed = [&](int times) {
        return waitUntil("EX5 is listed " + std::to_string(times) + " times", [&] {
            const std::string status = sc0.probe({"status"}).out;
            return occurrences(status, "name=EX0 result=PASS") == 2 &&
                   occurrences(status, "name=EX5 ") == times;
        });
    };
    ASSERT_TRUE(up());
    ASSERT_TRUE(waitUntilListed(2));

    // Without plov no event comes, and the main has to ask the hardware.
    for (const Controller* sc : {&sc0, &sc1}) {
        ASSERT_TRUE(sc->shell("sed -i s/^plov:0:/plov:100000:/ " + WIX_START_FILE).ok());
        sc->signal("plov", SIGKILL);
        ASSERT_TRUE(waitForJournal(sc->name() + " exited plov"));
    }
    chassis().setExpanderPower(5, false);
    EXPECT_TRUE(waitUntilListed(0));
    EXPECT_TRUE(command({"status"}).ok()) << "the CSBs are still known to be on";
}

}  // namespace
}  // namespace test
