#include "SetPortDlg.h"
