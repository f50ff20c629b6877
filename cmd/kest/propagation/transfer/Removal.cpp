#include "propagation/transfer/Removal.h"

#include <filesystem>

#include <libKEST/ShellQuote.h>

#include "propagation/transfer/Commands.h"

namespace propagation {
namespace {

// A path that leads through a link names no file. Judged again by where the shell has got to, since a
// directory can be swapped for a link at any moment.
constexpr const char* ENTER_DIRECTORY = R"sh(
test -d "./$name" || exit 0
test -h "./$name" && exit 0
withoutLink=${PWD%/}/$name
cd -P "./$name" || exit
test "$PWD" = "$withoutLink" || exit
)sh";

}  // namespace

std::string removalScript(const std::string& path) {
    using qel::shellQuote;
    const std::filesystem::path file = std::filesystem::path(path).lexically_normal();
    std::string script = file.is_absolute() ? "cd / && for name in" : "for name in";
    for (const auto& name : file.relative_path().parent_path()) script += " " + shellQuote(name.string());
    return script + "; do" + ENTER_DIRECTORY + "done && " + RM + " -- " +
           shellQuote(file.filename().string());
}

}  // namespace propagation
