#include <utility>
#include <vector>

#include <libKEST/FilePropProxy.h>
#include <libKEST/Services.h>
#include <platform/base/CString.h>

#include "ServiceCall.h"

using qel::ServiceCall;

namespace {

struct ListedFile {
    std::string path;
    int interval;
    long lastPropagated;
};

// The caller gets an array only when all of it has come.
template <class ReadOne>
QELCLIErrCode readFiles(ServiceCall& call, filepropshare::List*& list, int& count, int& extCode,
                        ReadOne readOne) {
    count = 0;
    if (call.read(count).ok() && count <= 0) return call.status(extCode);

    std::vector<ListedFile> files;
    if (!call.readRecords(std::exchange(count, 0), files, readOne).ok()) return call.status();

    list = new filepropshare::List[files.size()];
    for (const ListedFile& file : files) {
        list[count] = {qel::newCString(file.path), file.interval, file.lastPropagated};
        ++count;
    }
    return call.status(extCode);
}

}  // namespace

FilePropProxy::FilePropProxy(const char* door) { qel::bindServiceOrThrow(*this, door, KestObject::FileProp); }

QELCLIErrCode FilePropProxy::schedule(const std::string& path, int interval, int& extCode) {
    return ServiceCall(*this, FilePropMethod::Schedule, path, interval).status(extCode);
}

QELCLIErrCode FilePropProxy::push(const std::string& path, int& extCode) {
    return ServiceCall(*this, FilePropMethod::Push, path).status(extCode);
}

QELCLIErrCode FilePropProxy::cancel(const std::string& path, int& extCode) {
    return ServiceCall(*this, FilePropMethod::Cancel, path).status(extCode);
}

QELCLIErrCode FilePropProxy::backup(int& extCode) {
    return ServiceCall(*this, FilePropMethod::Backup).status(extCode);
}

QELCLIErrCode FilePropProxy::display(filepropshare::FilePropState& state, std::string& current, int& queued,
                                     int& extCode) {
    return ServiceCall(*this, FilePropMethod::Display).read(current, state, queued).status(extCode);
}

QELCLIErrCode FilePropProxy::displayUserList(filepropshare::List*& list, int& count, int& extCode) {
    ServiceCall call(*this, FilePropMethod::DisplayUserList);
    return readFiles(call, list, count, extCode,
                     [&](ListedFile& file) { call.read(file.path, file.interval, file.lastPropagated); });
}

QELCLIErrCode FilePropProxy::displayQueue(filepropshare::List*& list, int& count, int& extCode) {
    ServiceCall call(*this, FilePropMethod::DisplayQueue);
    return readFiles(call, list, count, extCode, [&](ListedFile& file) { call.read(file.path); });
}
