#pragma once

#include <libQOZ/DoorClient.h>
#include <libQOZ/DotLogger.h>

// The logger's settings, for which a derived class asks through a door.
class ProxyDotLogger : public DotLogger, public DoorClient {};
