#include <libQOZ/Log.h>
#include <libQOZ/ZULTunerInterpreter.h>
#include <libQOZ/ZULTunerManager.h>
#include <platform/InstalledPlaces.h>

const char* ZULTunerManager::tuningFile = KEST_ETC "/QEL1.1/config/zul_tuning";
constinit std::mutex ZULTunerManager::accessMutex;
constinit std::optional<ZULTuningValues> ZULTunerManager::data;

ZULTunerManager::ZULTunerManager() {
    std::unique_lock lock(accessMutex, std::try_to_lock);
    if (!lock || data) return;
    data.emplace();
    lock.unlock();
    readTuner();
}

const ZULTuner* ZULTunerManager::access() {
    const std::scoped_lock lock(accessMutex);
    if (data && data->generation != generation) static_cast<ZULTuningValues&>(*this) = *data;
    return this;
}

void ZULTunerManager::readTuner() {
    ZULTunerInterpreter interpreter;
    if (interpreter.getTunerPage(tuningFile) != 0) {
        QEL_LOG(Severity::Info, "Using defalut tuning thresholds");
        return;
    }

    // The interpreter logs, and writing a line needs the tuning values: it works on a copy, unlocked.
    std::unique_lock lock(accessMutex);
    ZULTuningValues values = data.value_or(ZULTuningValues());
    lock.unlock();
    interpreter.setZULTuner(&values);
    lock.lock();
    values.generation = data.value_or(values).generation + 1;
    data = values;
}
