/*
 * Turns the end of a format notice into message lines and shows them in a box. FormatAndShowResult
 * ties the steps together: it runs the notice, then reads the error code from the dialog object,
 * which outlives its window.
 */
#include "UI/udisk/FormatResult.h"

#include <cwchar>

#include "UI/udisk/FormatTipDlg.h"
#include "uikit/CustomTextDlg.h"

std::wstring FormatErrorCodeLine(DWORD code) {
    wchar_t buf[32];
    // Code 1117 gives "错误码：0x45d". The longest text has 6 characters before 8 digits, so 32 is
    // ample.
    swprintf(buf, 32, L"错误码：0x%lx", static_cast<unsigned long>(code));
    return buf;
}

std::vector<std::wstring> FormatResultLines(const disk::CUsbDiskInfo& device, INT_PTR end, DWORD errorCode) {
    const std::wstring name = L"U盘[" + UsbLettersText(device) + UsbSizeText(device) + L"]";
    if (end == 1)
        return {name + L"格式化成功！"};
    if (FormatFailed(end))
        return {name + L"格式化失败！", FormatErrorCodeLine(errorCode)};
    return {};
}

bool FormatFailed(INT_PTR end) {
    return end == 2 || end == 8;
}

void ShowFormatResult(const std::vector<std::wstring>& lines, bool failed, HWND owner) {
    CustomTextDlg result(L"提示", L"确定", L"", 320, 204);
    result.SetMark(failed ? CustomTextDlg::Mark::Error : CustomTextDlg::Mark::Success);
    for (const std::wstring& line : lines)
        result.AddLine(line);
    result.DoModal(owner);
}

void FormatAndShowResult(const disk::CUsbDiskInfo& device, HWND owner, bool failuresOnly) {
    FormatTipDlg format(device, false, false);
    const INT_PTR end = format.DoModal(owner);
    // Skips success and the ends that have no lines, so no empty box appears in this mode.
    if (failuresOnly && !FormatFailed(end))
        return;
    ShowFormatResult(FormatResultLines(device, end, format.GetErrorCode()), FormatFailed(end), owner);
}
