#pragma once
// Progress of a job of several steps (StepProgress, ComputeOverallProgress):
// the online flow's, shared by the USB tasks.
#include "UI/online/OnlineDownloadTask.h"
