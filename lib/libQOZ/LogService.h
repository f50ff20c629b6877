#pragma once

#include <atomic>

// Who writes the platform's log files and reads the logger's settings: the log daemon, or this process.
// A program that does so itself says it before it logs.
class LogService {
public:
    static constexpr int PROXY_SERVICE = 0;
    static constexpr int LOCAL_SERVICE = 1;

    static int getServiceType() { return serviceType; }
    static void setToLocalService() { serviceType = LOCAL_SERVICE; }
    static void setToProxyService() { serviceType = PROXY_SERVICE; }

private:
    static std::atomic<int> serviceType;
};
