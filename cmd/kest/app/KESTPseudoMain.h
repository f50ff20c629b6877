/*
 * Declares the hooks through which the framework gets the daemon's translations, application and
 * work area.
 */
#pragma once

#include <platform/framework/PseudoMain.h>

class KESTPseudoMain : public PseudoMain {
public:
    KESTPseudoMain();

    void setUpI18N() override;
    Application* createApplicationObject() override;
    WorkArea* createWorkAreaObject() override;
};
