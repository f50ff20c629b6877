#pragma once

// The limits of the platform's log, dump and core files, named as in the tuning file. Sizes are in units
// of 1024 bytes.
struct ZULTuningValues {
    int console_log_size = 2500;
    int console_log_count = 10;
    int console_log_keep_days = 0;
    int syslog_log_size = 2500;
    int syslog_log_count = 10;
    int syslog_log_keep_days = 0;
    int message_log_size = 2500;
    int message_log_count = 10;
    int message_log_keep_days = 0;
    int post_log_max_size = 1000;
    int post_log_max_count = 10;
    int post_log_keep_days = 0;
    int dump_max_size = 1000;
    int dump_max_count = 10;
    int dump_keep_days = 0;
    int core_max_size = 100000;
    int core_max_count = 2;
    int core_keep_days = 0;
    int poll_frequency = 10;

    int generation = 0;  // How often they have been read from the file.
};

class ZULTuner : public ZULTuningValues {
public:
    virtual ~ZULTuner() = default;

    // Brings the values up to date.
    virtual const ZULTuner* access() = 0;
};
