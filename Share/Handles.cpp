// Keeps the share library non-empty until the utility routines arrive.
#include "Share/Handles.h"
