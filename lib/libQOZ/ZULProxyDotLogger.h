#pragma once

#include <optional>

#include <libQOZ/ProxyDotLogger.h>
#include <libQOZ/ZULDoor.h>

// Asks the log daemon for the settings, and gives the defaults when it gets no sound answer. It leaves
// the thread's door buffer alone. If its door client cannot be set up, the process ends.
class ZULProxyDotLogger : public ProxyDotLogger {
public:
    ZULProxyDotLogger();

    char* getProxyFile() override;
    MsgMode getProxyMode() override;
    Severity_t getProxyLevel() override;
    void readProxyDotLogger() override;

private:
    bool ask(qel::zul::SettingsMethod method);
    std::optional<int> askNumber(qel::zul::SettingsMethod method, int highest);
};
