#pragma once
// The process-wide usage-report context: named fields ("function_module",
// "trigger_position", ...) that the usage reports overwrite before each report.
// The context itself belongs to the main-window side, which installs a factory
// for it at start-up; this library only hands the one instance out.
#include <string>

class IEventReportParams {
public:
    virtual ~IEventReportParams() = default;
    // Creates the field or replaces its value.
    virtual void SetField(const std::wstring& name, const std::wstring& value) = 0;
    // A copy of the value; an absent field is created empty.
    virtual std::wstring GetField(const std::wstring& name) = 0;
};

using EventReportParamsFactory = IEventReportParams* (*)();

// Installs the factory that makes the context on first use.
void SetEventReportParamsFactory(EventReportParamsFactory factory);

// The one context of the process, created through the factory on the first call and
// kept until the process ends; null while no factory is installed.
IEventReportParams* GetEventReportParams();
