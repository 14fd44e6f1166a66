// The widget tests' shared application header also carries the leak checker's suppressions
// (fontconfig's process-long caches); this binary's tests make their application in QtTestApp.h.
#include "../../OffscreenApplication.h"
