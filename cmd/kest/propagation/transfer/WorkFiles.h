#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace propagation {

// A path in the temporary directory that nobody can predict and that no shell would interpret. Whatever
// lies there is removed with the object.
class WorkPath {
public:
    // The name begins with the harmless characters of the file's base name, for whoever looks at it.
    WorkPath(const std::string& tmpDir, const std::string& file);
    WorkPath(const WorkPath&) = delete;
    WorkPath& operator=(const WorkPath&) = delete;
    ~WorkPath();

    const std::string& path() const { return name; }

    // Makes it a directory in which no other user can see or swap anything.
    bool makePrivateDirectory() const;

private:
    std::string name;
};

// Whether the peer could have made this name with a WorkPath.
bool isWorkPath(const std::string& tmpDir, const std::string& path);

// What the main knows of its file, and the spare gives what arrives, whatever an archive says. It travels
// in the work name of a push, which only root of the peer can hand over.
struct Attributes {
    bool operator==(const Attributes&) const = default;

    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;  // Permission bits only.
};

std::string withAttributes(const std::string& work, const Attributes& attributes);
std::optional<Attributes> attributesIn(const std::string& work);

inline std::string archiveOf(const std::string& work) { return work + ".tar"; }

}  // namespace propagation
