#pragma once
// A busy indicator ("textloadanimate"): one character of the icon font
// "Setup", replaced by the next code point of its range on timer 89 while
// the control is shown, wrapping to the first after the last.
#include "shipped/soui/SWindow.h"

namespace SOUI {

class STextLoadAnimateControl : public SWindow {
    SOUI_CLASS_NAME(STextLoadAnimateControl, L"textloadanimate")
public:
    static constexpr char kFrameTimer = 89;
    STextLoadAnimateControl() = default;
    ~STextLoadAnimateControl() override;

    // Attributes, then the first glyph and, when running, the frame timer.
    BOOL InitFromXml(pugi::xml_node node) override;
    void OnTimer(char id) override;

    void Start();
    void Stop();
    // ms > 0, else 20.
    // No caller in the program: kept as a named interface.
    void SetChangeTime(int ms);
    // 1 or 2; 0 and below and 3 and above give 2.
    // No caller in the program: kept as a named interface.
    void SetStyleType(int n);
    bool IsRunning() const { return running_; }
    int GetStyleType() const { return styleType_; }
    int GetChangeTime() const { return changeTime_; }
    wchar_t GetFirstGlyph() const { return firstGlyph_; }
    wchar_t GetLastGlyph() const { return lastGlyph_; }

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void SetGlyphRange();
    void ShowGlyph(wchar_t c);

    int styleType_ = 2;
    int changeTime_ = 20;
    bool running_ = false;
    wchar_t firstGlyph_ = 0xE100;
    wchar_t lastGlyph_ = 0xE176;
};

}  // namespace SOUI
