#pragma once

#include <memory>

#include <libQOZ/DoorService.h>

class CmdSyncTable;
class KESTConfig;
struct Outcome;

// Door service 3: the commands that the peer is to run again should it become MAIN. Any thread may call.
class FOCmdSync : public DoorService {
public:
    // `configuration` must outlive the service.
    explicit FOCmdSync(KESTConfig& configuration);
    ~FOCmdSync() override;

    void methodDispatch() override;

    // Replaces the entries by those of cmdsync.local. 0 or a message number; if the file cannot be opened
    // the entries stay.
    int readConfFile();

private:
    Outcome serve(unsigned method);

    Outcome initCmdSync();
    Outcome saveCmdSync();
    Outcome cancelCmdSync();
    Outcome showCmdSync();
    Outcome getValidUIDs();

    Outcome pushToPeer();

    const KESTConfig& config;
    const std::unique_ptr<CmdSyncTable> table;
};
