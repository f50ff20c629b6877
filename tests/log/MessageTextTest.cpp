#include <libQELMsg/Catalog.h>

#include "log/LogTest.h"
#include "support/LogCapture.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

class MessageText : public testing::Test {
protected:
    std::string last() const { return log.messages().back().text; }

    // The C entry point and QEL_LOG have to agree.
    template <class... Arguments>
    std::string text(qel::LogFormat format, Arguments... arguments) {
        QEL_LOG(Severity::Info, format, arguments...);
        std::string typed = last();
        logFromC(MSG_LOG_ONLY, Severity::Info, 0, format.text, arguments...);
        EXPECT_EQ(last(), typed);
        return typed;
    }

    LogCapture log;
};

TEST_F(MessageText, ConversionsPrintAsPrintfDoes) {
    EXPECT_EQ(text("%s=%d", "x", 5), "x=5");
    EXPECT_EQ(text("%2$s %1$d %2$s", -7, "b"), "b -7 b");
    EXPECT_EQ(text("%x %u %#o %hhx", -1, -2, 8, 0x1ff), "ffffffff 4294967294 010 ff");
    EXPECT_EQ(text("%ld %llu %zu", -5'000'000'000L, ~0ULL, sizeof(int)),
              "-5000000000 18446744073709551615 4");
    EXPECT_EQ(text("[%-4d|%05d|%4s|%.2s|%c]", 1, 2, "ab", "xyz", 'q'), "[1   |00002|  ab|xy|q]");
    EXPECT_EQ(text("%*d|%.*s|%.1f %s", 3, 1, 1, "ab", 2.25, "z"), "  1|a|2.2 z");
    EXPECT_EQ(text("100%% %y %s 50%", static_cast<const char*>(nullptr)), "100% %y (null) 50%");
    EXPECT_EQ(text("%s", "%s%n"), "%s%n");
    EXPECT_EQ(text("%d", 1, 2), "1");
    EXPECT_EQ(text("%99999999999d", 1).size(), 2047U);
    EXPECT_EQ(text("a%s", std::string(5000, 'x').c_str()), "a" + std::string(2046, 'x'));
}

TEST_F(MessageText, MixedPositionalAndPlainConversionsKeepTheirPlaces) {
    logFromC(MSG_LOG_ONLY, Severity::Err, ERROR_ACCESSING_CSB_SRAM, "CS1", 82);
    EXPECT_EQ(last(), "Error trying to access the HASRAM located on CS1 (ecode = 82)");
    QEL_LOG(Severity::Err, FO_TORK_SETROLE_FAILED, 2, 9);
    EXPECT_EQ(last(), "The attempt to set tork's role to 2 failed (ecode = 9)");
}

TEST_F(MessageText, BadArgumentsAreReportedAndNeverFollowed) {
    QEL_LOG(Severity::Err, FILE_OPEN_FAILED, 2, "swapped");
    EXPECT_EQ(last(), "file open failed: file=<bad argument 1>, ecode=<bad argument 2>");
    QEL_LOG(Severity::Err, FILE_OPEN_FAILED, "path");
    EXPECT_EQ(last(), "file open failed: file=path, ecode=<bad argument 2>");

    int written = -1;
    const char unterminated[] = {'a', 'b'};
    logFromC(MSG_LOG_ONLY, Severity::Err, 0, "%n %.2s %4$s", &written, unterminated, 1.5, "beyond a gap");
    EXPECT_EQ(last(), "<bad argument 1> ab <bad argument 4>");
    EXPECT_EQ(written, -1);
}

TEST_F(MessageText, EveryMessageOfTheCatalogIsFoundByItsNumber) {
    for (const MsgComponent_t* component = QELMessages; component->table != nullptr; ++component) {
        for (const MsgEntry_t* entry = component->table; entry->number != 0; ++entry) {
            log.clear();
            QEL_LOG(Severity::Info, entry->number);
            EXPECT_THAT(log.numbers(), ElementsAre(entry->number));
            EXPECT_THAT(last(), Not(HasSubstr("%"))) << "a conversion that is none";
        }
    }
}

TEST_F(MessageText, UnknownNumberIsReportedAsAnErrorWhateverItsSeverity) {
    setLevel(Severity::Err);
    for (const int number : {-1, 7, 519, 12345, 99999}) {
        log.clear();
        QEL_LOG(Severity::Debug, number, "ignored");
        logFromC(MSG_LOG_ONLY, Severity::Debug, number, "ignored");
        const LoggedMessage report{513, Severity::Err,
                                   "message log failed, undefined message id: id=" + std::to_string(number)};
        EXPECT_THAT(log.messages(), ElementsAre(report, report));
    }
}

}  // namespace
}  // namespace test
