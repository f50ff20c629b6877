#pragma once

#include <set>
#include <string>

namespace chaos {

// What one file, checkpoint or record may hold: the version that was acknowledged last, or one tried since.
// Each version fills the whole size with its name and number, so a mixture of two is told from both.
// Reports what it finds wrong as a failure of the test. For one thread at a time.
class Ledger {
public:
    Ledger(std::string itemName, std::size_t itemSize) : name(std::move(itemName)), size(itemSize) {}

    std::string tryWriting();  // Gives the content to write.
    void tryRemoving();
    void acknowledge();  // What was tried last.

    // Content that is empty stands for an item that is not there.
    void expectWhole(const std::string& content, const std::string& where) const;
    void expectCurrent(const std::string& content, const std::string& where) const;
    // For an item that faults may have set back: from now on it may also hold this.
    void tolerate(const std::string& content);

    const std::string name;
    const std::size_t size;

private:
    static constexpr int ABSENT = 0;
    static constexpr int TORN = -1;

    std::string contentOf(int version) const;
    int versionOf(const std::string& content) const;

    int written = 0;
    int tried = ABSENT;
    std::set<int> possible{ABSENT};
};

}  // namespace chaos
