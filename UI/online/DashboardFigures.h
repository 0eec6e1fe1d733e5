#pragma once
// The dashboard's figures as its web page receives them: five script
// functions, each with one object written as compact UTF-8 JSON.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hwinfo/CSystemMonitor.h"

// (function name, JSON text) in the order the page gets them. diskMs and
// netMs are the system clock in milliseconds since 1970, read for the disk
// chart and again for the network chart.
std::vector<std::pair<std::string, std::string>> BuildDashboardFigures(const SystemSnapshot& snapshot,
                                                                       uint64_t diskMs, uint64_t netMs);
// Milliseconds since 1970-01-01 of the system clock.
uint64_t DashboardClockMs();
