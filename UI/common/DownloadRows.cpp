/*
 * Writes a run's download state into the named controls of a page. Reset puts both rows back to
 * zero when a run starts; Show then overwrites them from one set of figures per call and tells the
 * caller when both rows are complete. Nothing is stored between calls: what a row shows lives in
 * the page's controls. Each control is looked up by name on every call, and a missing page or
 * control is passed over.
 */
#include "UI/common/DownloadRows.h"

#include "shipped/soui/SProgress.h"
#include "shipped/soui/SWindow.h"

namespace download_rows {

namespace {

void SetVisible(SOUI::SWindow* page, const wchar_t* name, bool visible) {
    if (SOUI::SWindow* w = page ? page->FindChildByName(name) : nullptr)
        w->SetAttribute(L"visible", visible ? L"1" : L"0");
}

void SetText(SOUI::SWindow* page, const wchar_t* name, const std::wstring& text) {
    if (SOUI::SWindow* w = page ? page->FindChildByName(name) : nullptr)
        w->SetWindowText(text.c_str());
}

SOUI::SProgress* Bar(SOUI::SWindow* page, const wchar_t* name) {
    return page ? page->FindChildByName2<SOUI::SProgress>(name) : nullptr;
}

}  // namespace

void Reset(SOUI::SWindow* page) {
    for (const wchar_t* name : {L"textanimate_download_system", L"textanimate_download_file",
                                L"icon_success_download_system", L"icon_success_download_file"})
        SetVisible(page, name, false);
    // The range is set before the value, so that the 0 to 100 percents of Show fit the bar as they
    // are.
    for (const wchar_t* name : {L"pg_download_system", L"pg_download_file"}) {
        if (SOUI::SProgress* bar = Bar(page, name)) {
            bar->SetRange(0, 100);
            bar->SetValue(0);
        }
    }
    for (const wchar_t* name : {L"text_download_system_percent", L"text_download_file_percent",
                                L"text_download_system_count", L"text_download_file_count"})
        SetText(page, name, L"0");
}

bool Show(SOUI::SWindow* page, const Figures& figures) {
    // Only exactly 100 counts as complete; 99 keeps the row open.
    const bool imageDone = figures.imagePercent == 100;
    const bool resourcesDone = figures.resourcesPercent == 100;
    SetVisible(page, L"textanimate_download_file", !resourcesDone);
    SetVisible(page, L"icon_success_download_file", resourcesDone);
    // Until the resources are complete the image row's animation and done icon stay as they were,
    // hidden after Reset, while its bar and texts below already move. With the image at 100 and
    // the resources at 40 the image row thus reads 100 without a done icon, and the answer is
    // false.
    if (resourcesDone) {
        SetVisible(page, L"textanimate_download_system", !imageDone);
        SetVisible(page, L"icon_success_download_system", imageDone);
    }
    if (SOUI::SProgress* bar = Bar(page, L"pg_download_system"))
        bar->SetValue(figures.imagePercent);
    if (SOUI::SProgress* bar = Bar(page, L"pg_download_file"))
        bar->SetValue(figures.resourcesPercent);
    SetText(page, L"text_download_system_percent", std::to_wstring(figures.imagePercent));
    SetText(page, L"text_download_file_percent", std::to_wstring(figures.resourcesPercent));
    SetText(page, L"text_download_system_count", std::to_wstring(figures.imageCount));
    SetText(page, L"text_download_file_count", std::to_wstring(figures.resourcesCount));
    return imageDone && resourcesDone;
}

}  // namespace download_rows
