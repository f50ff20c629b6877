/*
 * Runs the start-up and turns a thrown int into a status; exceptions of other types pass through.
 */
#include <libQOZ/Log.h>
#include <platform/framework/WorkArea.h>

int WorkArea::initialize() {
    QEL_LOG(Severity::Debug, "creating %s", name);
    try {
        return createWorkArea();
    } catch (const int thrown) {
        QEL_LOG(Severity::Err, CAUGHT_EXCEPTION, thrown);
        return CAUGHT_EXCEPTION;
    }
}
