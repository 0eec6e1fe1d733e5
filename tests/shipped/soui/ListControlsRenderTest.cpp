// A sample page of the list controls (open combo box, list with a
// selection, header, edit field with cue text, scroll view) rendered to PNG
// at 100 % and 150 % for people to look at, with a few pixel checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "shipped/soui/SComboBase.h"
#include "shipped/soui/SEdit.h"
#include "shipped/soui/SListBox.h"
#include "tests/shipped/soui/ListHost.h"
#include "tests/support/TestSupport.h"

using namespace SOUI;

namespace {

// Positions are units at 100 %. The combo box ends at y 48 and the list box below it starts at
// 150, which leaves 102 units for the four 22-unit rows of the open drop-down.
const wchar_t kPage[] =
    L"<window pos='0,0,-0,-0' colorBkgnd='#E8ECF0'>"
    L"<combobase name='cb' pos='20,20,@180,@28' curSel='1' colorBkgnd='#FFFFFF'><liststyle itemHeight='22' "
    L"text-x='6' "
    L"colorBkgnd='#FFFFFF' colorItemHotBkgnd='#DDEEFF'/><items><item text='Windows 11 专业版'/><item "
    L"text='Windows 10 Pro'/><item text='Windows 7'/><item text='Windows 8.1'/></items></combobase>"
    L"<listbox name='lb' pos='20,150,@180,@110' itemHeight='22' curSel='2' text-x='6' colorBkgnd='#FFFFFF' "
    L"colorItemBkgnd2='#F6F6F6'><items><item text='C: 系统 120 GB'/><item text='D: Data 500 GB'/><item "
    L"text='E: Backup 1 TB'/><item text='F: USB 32 GB'/><item text='G: Spare'/><item text='H: "
    L"More'/></items></listbox>"
    L"<header name='hd' pos='220,20,@260,@26' colorBkgnd='#F4F4F4'><items><item width='110' "
    L"sortFlag='1'>名称 Name</item><item width='70'>Size</item><item width='80' "
    L"sortFlag='2'>Date</item></items></header>"
    L"<edit name='ed' pos='220,60,@260,@28' cueText='Search images…' padding='6,0,6,0' colorBkgnd='#FFFFFF'/>"
    L"<scrollview name='sv' pos='220,100,@260,@160' viewSize='-1,400' colorBkgnd='#FFFFFF'>"
    L"<text pos='10,10' text='Scroll view: the first line'/>"
    L"<button pos='10,40,@120,@30' colorBkgnd='#2080F0' colorText='#FFFFFF' text='A button'/>"
    L"<text pos='10,370' text='The last line, far below'/></scrollview>"
    L"</window>";

// Drops the top byte, so a pixel compares with a six-digit colour whatever its alpha.
DWORD Px(SRenderTarget& rt, int x, int y) {
    return rt.PixelAt(x, y) & 0x00FFFFFF;
}

// An ASSERT in here leaves only this function, not the test, so the caller checks for the PNG
// itself.
void RenderPage(int scale, const std::wstring& png) {
    souitest::ListHost host(kPage, 500, 280, scale);
    auto* cb = host.Get<SComboBase>(L"cb");
    cb->DropDown();
    ASSERT_TRUE(cb->IsDropdown());
    SRenderTarget* page = host.Host().Render();
    SDropDownWnd* dd = cb->GetDropDownWnd();
    SRenderTarget* drop = dd->Render();
    CRect hostRc, ddRc;
    ::GetWindowRect(host.Hwnd(), &hostRc);
    ::GetWindowRect(dd->m_hWnd, &ddRc);
    // Both rectangles are screen ones; less the host's corner, the drop-down's becomes a place in
    // the page bitmap.
    ddRc.OffsetRect(-hostRc.left, -hostRc.top);
    // The drop-down is a window of its own and so is missing from the host's picture. It is
    // blended in before the checks, since the first pixel check reads the page where the drop-down
    // lies.
    page->AlphaBlend(ddRc, drop, CRect(0, 0, ddRc.Width(), ddRc.Height()), 0xFF);
    // The drop-down lies right under the combo box and shows its hovered/selected row.
    EXPECT_EQ(ddRc.top, cb->GetWindowRect().bottom);
    SListBox* list = cb->GetListBox();
    CRect selRow = list->GetItemRect(1);
    // Row 1 is the combo box's curSel. Its rectangle counts from the drop-down's corner, hence the
    // added ddRc; 2 pixels in stays left of the text, which starts at 6.
    EXPECT_EQ(Px(*page, ddRc.left + selRow.left + 2, ddRc.top + selRow.top + 2), 0x57A3F0u);  // selection
    // The list's selected row carries the selection colour; the cue text is grey ink.
    auto* lb = host.Get<SListBox>(L"lb");
    CRect row = lb->GetItemRect(2);
    // This list sits in the host itself, so its row rectangle is already in page pixels.
    EXPECT_EQ(Px(*page, row.left + 2, row.top + 2), 0x57A3F0u);
    auto* ed = host.Get<SEdit>(L"ed");
    CRect er = ed->GetWindowRect();
    int grey = 0;
    for (int y = er.top; y < er.bottom; ++y)
        for (int x = er.left; x < er.right; ++x) {
            DWORD p = Px(*page, x, y);
            // Ink counts as grey when its two lowest colour bytes agree, so 0x808080 counts and
            // the white ground does not.
            if (p != 0xFFFFFF && (p & 0xFF) == ((p >> 8) & 0xFF))
                ++grey;
        }
    EXPECT_GT(grey, 20);
    ASSERT_TRUE(SaveRenderTargetPng(*page, png));
    // Closes the drop-down while its combo box and host still exist, then handles the messages
    // left over.
    cb->CloseUp();
    souitest::Pump();
}

TEST(ListControlsRender, SamplePageAtBothScales) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        std::filesystem::path png =
            testsupport::ExeDir() / (L"soui_list_page_" + std::to_wstring(scale) + L".png");
        RenderPage(scale, png.wstring());
        ASSERT_TRUE(std::filesystem::exists(png));
        EXPECT_GT(std::filesystem::file_size(png), 2000u);
    }
}

}  // namespace
