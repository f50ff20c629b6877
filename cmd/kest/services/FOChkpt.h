#pragma once

#include <memory>
#include <string>

#include <libQOZ/DoorService.h>

class ChkptRegistry;
struct Outcome;

// Door service 2: hands out the names of checkpoint files, and has every change carried to the spare.
// Any thread may call.
class FOChkpt : public DoorService {
public:
    // The start-up supervisor's list of the platform's daemons.
    static const std::string wix_startfile;

    FOChkpt();
    ~FOChkpt() override;

    void methodDispatch() override;

    // Replaces the records by those of the list file. 0 or a message number; if the file cannot be opened
    // the records stay.
    int readChkptListFile();

private:
    Outcome serve(unsigned method);
    Outcome refuse(unsigned method);

    Outcome chkptInit();
    Outcome chkptOpenDyn();
    Outcome chkptOpenStatic();
    Outcome chkptClose();
    Outcome chkptShutdown();
    Outcome noteWrite();
    Outcome getFileName();
    Outcome getList();
    Outcome getItems();
    Outcome getDynamicSession();

    const std::unique_ptr<ChkptRegistry> registry;
};
