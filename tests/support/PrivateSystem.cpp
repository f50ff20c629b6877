#include "support/PrivateSystem.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include <sim/pair/rig/Launch.h>

namespace test {
namespace {

constexpr const char* USERS = R"(root:x:0:0::/:/bin/sh
qel-kest:x:4000:4000::/:/bin/sh
admin:x:4001:4101::/:/bin/sh
operator:x:4002:4002::/:/bin/sh
service:x:4003:4003::/:/bin/sh
listed:x:4004:4004::/:/bin/sh
stranger:x:4005:4005::/:/bin/sh
)";

constexpr const char* GROUPS = R"(root:x:0:
qel-kest:x:4000:
operator:x:4002:
service:x:4003:
listed:x:4004:
stranger:x:4005:
staff:x:4100:listed
platadmn:x:4101:
platoper:x:4102:operator
platsvc:x:4103:service
)";

void checked(int result, const char* what) {
    if (result != 0) throw std::system_error(errno, std::generic_category(), what);
}

void replace(const char* target, const std::string& file) {
    checked(::chmod(file.c_str(), 0644), "chmod");
    checked(::mount(file.c_str(), target, nullptr, MS_BIND, nullptr), target);
}

}  // namespace

PrivateSystem::PrivateSystem() {
    sim::keepMountsPrivate();
    replace("/etc/passwd", files.write("passwd", USERS));
    replace("/etc/group", files.write("group", GROUPS));
    // A name-service cache would answer with the host's users.
    ::mount("none", "/var/run/nscd", "tmpfs", 0, nullptr);
}

void PrivateSystem::installScript(std::string_view name, std::string_view script) const {
    const std::string layer = "layer-" + std::string(name);
    const std::string path =
        files.write(layer + "/" + std::string(name), "#!/bin/sh\n" + std::string(script));
    checked(::chmod(path.c_str(), 0755) | ::chmod((files / layer).c_str(), 0755), "chmod");
    const std::string layers = "lowerdir=" + files / layer + ":/usr/bin";
    checked(::mount("overlay", "/usr/bin", "overlay", MS_RDONLY, layers.c_str()), "covering /usr/bin");
}

void PrivateSystem::becomeDaemon() { checked(::setresuid(DAEMON_UID, 0, 0), "setresuid"); }

}  // namespace test
