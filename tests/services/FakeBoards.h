#pragma once

#include <algorithm>
#include <array>
#include <functional>

#include "services/hasram/Boards.h"
#include "services/hasram/Layout.h"

namespace test {

// Two CSBs in memory, whose RAMs lose their content with their power.
struct FakeBoards : hasram::Boards {
    static constexpr int BUS_ERROR = 5;

    struct Board {
        hasram::Bytes ram = hasram::Bytes(hasram::HASRAM_MAX_SIZE, '\0');
        bool on = true;
        bool broken = false;  // Fails every transfer, and keeps its content.
        int selfTests = 0;

        void wipe() { std::ranges::fill(ram, '\0'); }
    };

    // Thrown by `onTransfer` in place of the daemon's death. Of a write, half arrives.
    struct Killed {};

    std::array<Board, 2> csb;
    qel::RoleType role = qel::MAIN;
    std::function<int()> onTransfer = [] { return 0; };  // A result other than 0 is the transfer's.

    void switchOff(int board) {
        csb[board].on = false;
        csb[board].wipe();
    }

    int getBytes(int board, unsigned offset, std::span<char> bytes) override {
        if (const int rc = begin(board)) return rc;
        csb[board].ram.copy(bytes.data(), bytes.size(), offset);
        return 0;
    }

    int setBytes(int board, unsigned offset, std::string_view bytes) override {
        const auto store = [&](std::size_t count) { csb[board].ram.replace(offset, count, bytes, 0, count); };
        try {
            if (const int rc = begin(board)) return rc;
        } catch (Killed) {
            if (csb[board].on) store(bytes.size() / 2 / hasram::WORD_SIZE * hasram::WORD_SIZE);
            throw;
        }
        store(bytes.size());
        return 0;
    }

    int postTestsSram(int board) override {
        ++csb[board].selfTests;
        return answerOf(board);
    }

    bool isCSBOn(int board) override { return csb[board].on; }
    bool isCSBCurrentlyOff(int board) override { return !csb[board].on; }
    qel::RoleType getRole() override { return role; }

private:
    int answerOf(int board) const { return csb[board].on && !csb[board].broken ? 0 : BUS_ERROR; }

    int begin(int board) const {
        const int rc = onTransfer();
        return rc != 0 ? rc : answerOf(board);
    }
};

}  // namespace test
