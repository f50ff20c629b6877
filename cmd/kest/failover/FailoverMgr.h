#pragma once

#include <kestrpc.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <libKEST/fmshare.h>
#include <platform/base/Types.h>
#include <platform/event/QELRecvEvent.h>
#include <platform/os/Clock.h>
#include <platform/proxies/Hardware.h>

#include "base/Guarded.h"
#include "base/Mutex.h"
#include "failover/status/BoardPowerMask.h"
#include "failover/status/LocalHealth.h"
#include "failover/status/SystemStatusType.h"

class KESTConfig;
struct FaultEvidence;
struct Outcome;
struct QELComponent;

// While this file exists, failover is deactivated.
extern const char* FAILOVER_STATE_DEACTIVATED;

// The controller's role and all that decides it; door service 1; the receiver of platform events. Each
// group of operations has a file in manager/, the records that they keep are in status/, and the
// decisions that they act on in rules/.
//
// Any thread may call any operation. An int result is 0 or a message number unless said otherwise.
//
// Two locks are held across calls: first the role (holdRole), then the boards' power. The operations
// marked [role] take the first and may wait long for it. The queries take neither, and neither does
// anything that a spare asks of its main, so they can be called from anywhere.
class FailoverMgr : public QELRecvEvent {
public:
    explicit FailoverMgr(KESTConfig& cfg);
    FailoverMgr(const FailoverMgr&) = delete;
    FailoverMgr& operator=(const FailoverMgr&) = delete;
    ~FailoverMgr() override;

    void methodDispatch() override;
    int handleEvent(QELEventFrame* frame) override;

    qel::RoleType getRole() const { return role; }

    // While it is held, no other thread changes the role, the activation or the peer's status. Recursive.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> holdRole() { return std::unique_lock(roleMutex); }

    // Startup.cpp

    // [role] Finds the role and configures the controller for it. 0, or the process ends.
    int startup();

    // `remoteAnswered`: the peer's answer over RPC decided. `remoteActive`: it has the role opposite to
    // this controller's (main, while that is unknown) or, if its answer did not decide, a heartbeat.
    int checkForRemoteSC(bool& remoteAnswered, bool& remoteActive, qel::YesNo announce);
    bool peerClaimsMainRole() const;  // False also if it does not answer.

    // Failover.cpp

    // [role] Hands the main role to the spare and leaves this controller without one, to be halted.
    // Status::ServerGone unless it is MAIN. Only that and FAILOVER_IS_DISABLED leave all as it was.
    int doFailover(bool forced);
    int forceFailover();

    // Takeover.cpp

    // [role] Halts and resets the peer and takes the main role; nothing if this controller has it. It
    // cannot be cancelled. -1 leaves the controller without a role. `reason` may be null.
    int doTakeover(bool directed, const char* reason);

    // The main still answers, but has given up its role without being able to say so.
    bool hasMainResigned();

    void haltRemoteSC();
    int setTORKRole(TORKRoleType torkRole);

    // FailoverMgr.cpp

    // The main's word that it is failing over, which holds until its takeover call or the timer's
    // deadline, whether or not the timer runs.
    void startTakeoverTimer();
    void stopTakeoverTimer();
    bool isFailoverUnderWay() const;
    void suspendFMTests();
    void resumeFMTests();
    int injectFault(fmshare::TestType type, qel::YesNo inject);

    // TestResults.cpp

    int postTestResult(fmshare::TestType type, fmshare::TestStatusType status);
    int allQELDaemonsRunning(qel::YesNo running);
    fmshare::TestStatusType getI2NetTestResult() const { return local.get().i2NetTestResult; }
    bool isI2NetPathFunctioning() const { return getI2NetTestResult() == fmshare::PASSED; }

    bool anyFOTriggeringFaults() const;
    int getFOTriggeringFaultList(std::list<fmshare::FOFaultType>& faults) const;
    bool anyFODisablingFaults() const;
    int getFODisablingFaultList(std::list<fmshare::FOFaultType>& faults) const;
    std::string describeDisablingFaults() const;

    int setMANCommunityVector(const std::vector<MANCommunityEntry>& communities);
    int getMANCommunityVector(std::vector<MANCommunityEntry>& communities) const;
    int setXNetIfList(const std::list<fmshare::XNetIfType>& interfaces);
    int getXNetIfList(std::list<fmshare::XNetIfType>& interfaces) const;
    int setDiskStatusList(const std::list<fmshare::FODiskStatusEntry>& disks);
    int getDiskStatusList(std::list<fmshare::FODiskStatusEntry>& disks) const;
    int setCBusStatusList(const std::list<fmshare::FOCBusStatusEntry>& paths);
    int getCBusStatusList(std::list<fmshare::FOCBusStatusEntry>& paths) const;
    int setMemoryStatus(const fmshare::FOMemoryStatusEntry& memory);
    int getMemoryStatus(fmshare::FOMemoryStatusEntry& memory) const;

    // Activation.cpp

    // A failure leaves `activated` as it was; for getFailoverActivationState it counts as deactivated.
    static int isFailoverActivated(bool& activated);
    static bool getFailoverActivationState();

    // [role] The administrator's switch, which a main passes on to the spare. A failure changes nothing.
    int activateFailover();
    int deactivateFailover();
    void setFailoverActivationState(bool activated);
    int setSpareFOActivationState(qel::OnOff state);
    // [role] The main's switch as it arrives from the peer. Only a spare follows its main: two mains
    // that meet when I2 comes back each keep their own.
    void followMainsActivation(qel::OnOff state);

    // [role] The health monitor's switch, which follows the disabling faults.
    void enableFailover();
    void disableFailover();
    bool isFailoverEnabled() const { return failoverEnabled; }

    // StatusExchange.cpp

    int getLocalSystemStatus(SystemStatusType& status);

    // -1, with `status` untouched, when the peer does not answer.
    int getRemoteSystemStatus(SystemStatusType& status);

    // [role] Keeps the status that the I2 test last fetched; a spare follows it. One that was fetched
    // before the last change of role or activation is out of date, and is dropped.
    int setRemoteSystemStatus(const SystemStatusType& status, bool remoteUp);

    // On a spare: asks whether its clocks are locked to the main's, and keeps the answer, which judges
    // whether it is fit; a question that fails keeps the last one. Nothing in other roles.
    void refreshPhaseLock();

    // BoardPower.cpp

    void getBrdPwrStates();
    void syncUpBrdPwrStatesWithMain();

    // With the boards' power held.
    void setEXBPwrState(unsigned exb, qel::OnOff state);
    void setCSBPwrState(unsigned csb, qel::OnOff state);

    // As recorded.
    bool isEXBOn(unsigned exb) const { return isEXBOn(exb, boardPower.bits()); }
    bool isCSBOn(unsigned csb) const { return isCSBOn(csb, boardPower.bits()); }
    static bool isEXBOn(unsigned exb, unsigned mask) { return (mask & BoardPowerMask::exbBit(exb)) != 0; }
    static bool isCSBOn(unsigned csb, unsigned mask) { return (mask & BoardPowerMask::csbBit(csb)) != 0; }

    // As the hardware says now or, on a spare, the main. One recorded as off is not asked about, unless
    // `alwaysAsk`. These wait for as long as tork is away.
    bool isEXBCurrentlyOff(unsigned exb);
    bool isCSBCurrentlyOff(unsigned csb, qel::YesNo alwaysAsk);

    void bothCSBsAreOff(qel::YesNo both) { anyCSBOn = both != qel::YES; }

    // StatusReport.cpp

    // This controller's entry and, if it answers, the peer's. Whatever the result, the list is null or
    // the caller's (fmshare::releaseFOStatus).
    int collectFOStatus(std::list<fmshare::FOSCStatusEntry>*& controllers);

    // What these allocate is released by the XDR free operation, also after a failure.
    int getRemoteFOStatus(fo_status& status) const;
    int getQELVersion(char*& version) const;
    int manCommunityVectorToArray(fo_comm_status_t*& array) const;
    int diskStatusListToArray(fo_disk_status_t*& array) const;
    int cBusStatusListToArray(fo_cbus_status_t*& array) const;

    // These release the array, which may be null. If memory runs out they throw MEM_ALLOC_FAILED.
    static int manCommunityArrayToVector(fo_comm_status_t* array, std::vector<MANCommunityEntry>& out);
    static int diskStatusArrayToList(fo_disk_status_t* array, std::list<fmshare::FODiskStatusEntry>& out);
    static int cBusStatusArrayToList(fo_cbus_status_t* array, std::list<fmshare::FOCBusStatusEntry>& out);

private:
    struct Threads;
    struct Proxies;

    qel::RoleType discoverRole(bool& remoteAnswered);
    std::optional<qel::RoleType> askPeerRole() const;
    void claimMainRole(bool activated, bool remoteAnswered);
    bool hasRival(bool& remoteAnswered);
    bool joinAsSpare(bool activated);
    void finishStartAsMain();
    void setSystemClock();
    void reportMissingPhaseLock();

    int handOverToSpare(const std::string& reason);
    int failOverInSilence();
    void resign();
    void releaseClocksAndHeartbeat();

    static bool configureAsDirected(const char* reason);
    static bool configureUnasked();
    int abandonTakeover();
    void haltOldMain();
    static bool mayResetRemoteSC();
    void resetRemoteSC();
    void configureEthernetHubsOnce();
    void configureMelkInterruptsOnce();
    static void announceMainRole();

    FaultEvidence faultEvidence() const;

    int setClockOverride(qel::YesNo manual);
    static void reportClockOverride(qel::YesNo manual, int rc);

    void refreshOwnClock();
    std::optional<bool> askPhaseLock();
    void recordPhaseLock(bool locked);
    std::optional<SystemStatusType> fetchRemoteStatus() const;
    void forgetPeer();
    void noteSpareState(bool up);
    void acceptRemoteStatus(const SystemStatusType& status);
    void followMain(const SystemStatusType& mainStatus);
    void followActivation(const SystemStatusType& mainStatus);
    void followSystemClock(const SystemStatusType& mainStatus);

    void onSupervisorEvent(int code, const char* daemon);
    void onTorkRestarted();
    void onRuskRestarted();
    void onMonitorRestarted();
    void onHeartbeat();
    void onMonitorEvent(int code, const char* text);
    void onBoardPowerEvent(const char* text, qel::OnOff state);
    void recordPowerEvent(const QELComponent& board, qel::OnOff state);

    int appendOwnStatus(std::list<fmshare::FOSCStatusEntry>& controllers) const;
    int appendPeerStatus(std::list<fmshare::FOSCStatusEntry>& controllers) const;

    Outcome deactivateAsMain();
    int putFailoverState();
    int putVersions();
    std::optional<int> putFOStatus();  // Nothing when the reply ends without a status word.

    KESTConfig& config;
    const unsigned char localSCNum;
    const std::string qelVersion;

    std::recursive_mutex roleMutex;
    std::atomic<qel::RoleType> role = qel::UNKNOWN_ROLE;
    std::atomic<bool> failoverEnabled = false;
    bool enablementAnnounced = false;  // To olm and the clocks; it outlasts forgetPeer(). Under the role.
    std::atomic<bool> remoteSCUp = true;
    std::atomic<bool> melkInterruptsConfigured = false;
    std::atomic<bool> ethernetHubsConfigured = false;
    Mutex setTORKRoleMutex;

    // Counts the changes of role and activation; and its value when the I2 test last asked with success.
    std::atomic<unsigned> epoch = 0;
    std::atomic<unsigned> epochOfLastFetch = 0;

    Mutex boardPowerMutex;  // Held while a board's state is changed, with all that this entails.
    BoardPowerMask boardPower;
    std::atomic<bool> anyCSBOn = false;

    Guarded<LocalHealth> local;  // Its status lacks the board power, which is added on the way out.
    Guarded<SystemStatusType> remoteStatus;
    // The peer's status when it last said that it was MAIN, without its time; reset when the I2 test fails.
    Guarded<std::optional<SystemStatusType>> statusOfAnAnsweringMain;
    // When the failover that the main last announced is due to have ended; reset by a takeover.
    Guarded<std::optional<qel::Deadline>> announcedFailoverEnd;
    Guarded<std::list<fmshare::XNetIfType>> xNetIfList;
    Guarded<std::vector<MANCommunityEntry>> manCommunityVector;
    Guarded<std::list<fmshare::FODiskStatusEntry>> diskStatusList;
    Guarded<std::list<fmshare::FOCBusStatusEntry>> cBusStatusList;
    Guarded<fmshare::FOMemoryStatusEntry> memoryStatus{fmshare::FOMemoryStatusEntry(0, 0)};

    const std::unique_ptr<Proxies> proxies;
    const std::unique_ptr<Threads> threads;  // Last, so that they end before what they use.
};
