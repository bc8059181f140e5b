#include "SerialDevice.h"
