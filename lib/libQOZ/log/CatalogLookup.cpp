#include "CatalogLookup.h"

#include <libQELMsg/Catalog.h>

namespace qel {

const char* catalogFormat(int number) {
    const MsgComponent_t* component = QELMessages;
    while (component[1].table != nullptr && component[1].base <= number) ++component;

    for (const MsgEntry_t* entry = component->table; entry->number != 0; ++entry) {
        if (entry->number == number) return entry->format;
    }
    return nullptr;
}

}  // namespace qel
