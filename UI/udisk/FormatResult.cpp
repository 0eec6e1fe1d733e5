#include "UI/udisk/FormatResult.h"

#include <cwchar>

#include "UI/udisk/FormatTipDlg.h"
#include "uikit/CustomTextDlg.h"

std::wstring FormatErrorCodeLine(DWORD code) {
    wchar_t buf[32];
    swprintf(buf, 32, L"错误码：0x%lx", static_cast<unsigned long>(code));
    return buf;
}

std::vector<std::wstring> FormatResultLines(const disk::CUsbDiskInfo& device, INT_PTR end, DWORD errorCode) {
    const std::wstring name = L"U盘[" + UsbLettersText(device) + UsbSizeText(device) + L"]";
    FormatTipDlg format(device, false, false);
    const INT_PTR end = format.DoModal(owner);
    CustomTextDlg result(L"提示", L"确定", L"", 320, 204);
    if (end == 1) {
        result.AddLine(name + L"格式化成功！");
    } else if (end == 2 || end == 8) {
        result.SetMark(CustomTextDlg::Mark::Error);
        result.AddLine(name + L"格式化失败！").AddLine(FormatErrorCodeLine(format.GetErrorCode()));
    }
    result.DoModal(owner);
}

void FormatAndShowResult(const disk::CUsbDiskInfo& device, HWND owner) {
    FormatTipDlg format(device, false, false);
    const INT_PTR end = format.DoModal(owner);
    ShowFormatResult(FormatResultLines(device, end, format.GetErrorCode()), owner);
}
