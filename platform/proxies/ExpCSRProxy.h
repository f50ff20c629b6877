#pragma once

#include <platform/proxies/L3CSRProxy.h>

// TorkObject::expanderBoard.
class ExpCSRProxy : public L3CSRProxy {
public:
    using L3CSRProxy::L3CSRProxy;
};
