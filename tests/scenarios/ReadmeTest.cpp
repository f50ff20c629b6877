/*
 * Cuts the example client and its build command out of the README, builds it on sc0 with that very
 * command, and runs the result on both controllers to see its count carry on across a failover.
 */
#include <filesystem>

#include "scenarios/fixture/Scenario.h"
#include "support/TempDir.h"

namespace {

std::string between(const std::string& text, const std::string& opening, const std::string& closing) {
    // The closing mark is looked for only behind the opening one, so an earlier fence or quote
    // cannot end the text.
    const std::size_t start = text.find(opening) + opening.size();
    return text.substr(start, text.find(closing, start) - start);
}

using Readme = test::Scenario;

TEST_F(Readme, ItsClientBuildsAsItSaysAndCountsOnAcrossAFailover) {
    const std::string readme =
        test::contentOf(std::filesystem::path(PAIR_SCRIPT).replace_filename("README.md"));
    const std::string program = between(readme, "```cpp\n", "```");
    const std::string build = between(readme, "./pair exec sc0 sh -c '", "'");

    ASSERT_TRUE(up());
    const test::Outcome built = sc0.shell(build, {.input = program});
    ASSERT_TRUE(built.ok()) << built;
    sc1.write("/usr/bin/count", sc0.read("/usr/bin/count"));
    ASSERT_TRUE(sc1.shell("chmod +x /usr/bin/count").ok());

    EXPECT_EQ(sc0.run({"count"}).out, "run 1\n");
    EXPECT_EQ(sc0.run({"count"}).out, "run 2\n");
    ASSERT_TRUE(failOver());
    EXPECT_EQ(sc1.run({"count"}).out, "run 3\n");
}

}  // namespace
