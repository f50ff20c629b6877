#pragma once

#include <array>

#include <libQOZ/ZULTuner.h>
#include <libQOZ/ZULTunerParser.h>

namespace qel {

struct TuningKeyword {
    const char* name;
    int ZULTuningValues::*value;
    bool expected = true;  // A file without it is reported.
};

inline constexpr std::array<TuningKeyword, ZULTunerParser::KEYWORD_COUNT> TUNING_KEYWORDS{{
    {"console_log_size", &ZULTuningValues::console_log_size},
    {"console_log_count", &ZULTuningValues::console_log_count, false},
    {"console_log_keep_days", &ZULTuningValues::console_log_keep_days},
    {"syslog_log_size", &ZULTuningValues::syslog_log_size},
    {"syslog_log_count", &ZULTuningValues::syslog_log_count, false},
    {"syslog_log_keep_days", &ZULTuningValues::syslog_log_keep_days},
    {"message_log_size", &ZULTuningValues::message_log_size},
    {"message_log_count", &ZULTuningValues::message_log_count, false},
    {"message_log_keep_days", &ZULTuningValues::message_log_keep_days},
    {"post_log_max_size", &ZULTuningValues::post_log_max_size},
    {"post_log_max_count", &ZULTuningValues::post_log_max_count},
    {"post_log_keep_days", &ZULTuningValues::post_log_keep_days},
    {"dump_max_size", &ZULTuningValues::dump_max_size},
    {"dump_max_count", &ZULTuningValues::dump_max_count},
    {"dump_keep_days", &ZULTuningValues::dump_keep_days},
    {"core_max_size", &ZULTuningValues::core_max_size},
    {"core_max_count", &ZULTuningValues::core_max_count},
    {"core_keep_days", &ZULTuningValues::core_keep_days},
    {"poll_frequency", &ZULTuningValues::poll_frequency},
}};

}  // namespace qel
