#include <libQOZ/LogService.h>

constinit std::atomic<int> LogService::serviceType = PROXY_SERVICE;
