/*
 * Turns one hardware snapshot into the script calls of the dashboard page, each a function name
 * paired with a JSON object. BuildDashboardFigures fills each object through a small callback,
 * while Object supplies the writer and the braces around it. It reads no clock itself: the caller
 * takes the chart times from DashboardClockMs and passes them in, so the same arguments give the
 * same text.
 */
#include "UI/online/DashboardFigures.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// x rounded half away from zero to one decimal, and to a whole number.
double Round1(double x) {
    // 37.25 becomes 372.5, then 373, then 37.3.
    return std::round(x * 10.0) / 10.0;
}
double Round0(double x) {
    return std::round(x);
}

// Divides by 1024 * 1024 * 1024 although the text says GB: 8589934592 bytes give "8.0GB".
std::string GiBText(uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1fGB", static_cast<double>(bytes) / 1073741824.0);
    return text;
}

// The callback writes only keys and values, in pairs; the text is copied into the returned string
// before the buffer goes.
template <class Fill>
std::string Object(Fill fill) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    fill(w);
    w.EndObject();
    return buffer.GetString();
}

}  // namespace

// This is the wall clock, so a change of the system time can make a later value smaller than an
// earlier one.
uint64_t DashboardClockMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::vector<std::pair<std::string, std::string>> BuildDashboardFigures(const SystemSnapshot& s,
                                                                       uint64_t diskMs, uint64_t netMs) {
    std::vector<std::pair<std::string, std::string>> figures;
    figures.emplace_back("updateCpuData", Object([&s](Writer& w) {
                             w.Key("usage");
                             w.Double(Round1(s.cpuUsage));
                             w.Key("frequency");
                             w.Double(Round1(s.cpuGHz));
                         }));
    figures.emplace_back("updateGpuData", Object([&s](Writer& w) {
                             w.Key("usage");
                             w.Double(Round1(s.gpuUsage));
                             w.Key("temperature");
                             w.Double(Round1(s.gpuTemperature));
                         }));
    figures.emplace_back("updateMemoryData", Object([&s](Writer& w) {
                             w.Key("usage");
                             w.Double(Round1(s.memoryPercent));
                             w.Key("usedMemory");
                             w.String(GiBText(s.memoryUsed).c_str());
                             w.Key("totalMemory");
                             w.String(GiBText(s.memoryTotal).c_str());
                         }));
    figures.emplace_back("updateDiskChartData", Object([&s, diskMs](Writer& w) {
                             w.Key("timestamp");
                             w.Uint64(diskMs);
                             w.Key("readSpeed");
                             // Rates are divided by 1024 and rounded to whole numbers: 1536000
                             // gives 1500.
                             w.Double(Round0(s.diskReadRate / 1024.0));
                             w.Key("writeSpeed");
                             w.Double(Round0(s.diskWriteRate / 1024.0));
                         }));
    figures.emplace_back("updateNetworkChartData", Object([&s, netMs](Writer& w) {
                             w.Key("timestamp");
                             w.Uint64(netMs);
                             w.Key("status");
                             // Both rates must be exactly zero to count as idle: 100 received
                             // gives "ethernet" although its downloadSpeed rounds to 0.
                             const bool idle = s.netReceiveRate == 0.0 && s.netSendRate == 0.0;
                             w.String(idle ? "disconnected" : "ethernet");
                             w.Key("uploadSpeed");
                             w.Double(Round0(s.netSendRate / 1024.0));
                             w.Key("downloadSpeed");
                             w.Double(Round0(s.netReceiveRate / 1024.0));
                         }));
    return figures;
}
