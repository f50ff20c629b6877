#include "propagation/transfer/Removal.h"

#include <filesystem>

#include <libKEST/ShellQuote.h>

#include "propagation/transfer/Commands.h"

namespace propagation {
namespace {

// A path that leads through a link names no file. Judged again by where the shell has got to, since a
// directory can be swapped for a link at any moment.
std::string enterDirectory(const std::string& ifNoDirectory) {
    return "\ntest -d \"./$name\" || exit " + ifNoDirectory + "\ntest -h \"./$name\" && exit " +
           ifNoDirectory + R"sh(
withoutLink=${PWD%/}/$name
cd -P "./$name" || exit
test "$PWD" = "$withoutLink" || exit
)sh";
}

}  // namespace

std::string walkOnPeer(const std::string& path, NoFile noFile) {
    using qel::shellQuote;
    const std::filesystem::path file = std::filesystem::path(path).lexically_normal();
    std::string script = file.is_absolute() ? "cd / && for name in" : "for name in";
    for (const auto& name : file.relative_path().parent_path()) script += " " + shellQuote(name.string());
    return script + "; do" + enterDirectory(noFile == NoFile::Done ? "0" : "1") + "done && ";
}

std::string removalScript(const std::string& path) {
    return walkOnPeer(path, NoFile::Done) + RM + " -- " +
           qel::shellQuote(std::filesystem::path(path).lexically_normal().filename().string());
}

}  // namespace propagation
