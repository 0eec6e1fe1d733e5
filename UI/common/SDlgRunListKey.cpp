#include "UI/common/SDlgRunListKey.h"

#include <cwctype>

#include "UI/common/AccountStore.h"
#include "uikit/AccountModule.h"
#include "shipped/soui/STabCtrl.h"

using namespace SOUI;

namespace {

constexpr const wchar_t* kStoreKey = kStoreRunListKeyIndex;
constexpr int kFirstTabButtonId = 10;

}  // namespace

SDlgRunListKey::SDlgRunListKey() : SDlgBase(L"LAYOUT:XML_DLG_RUN_LIST_KEY") {}

SDlgRunListKey::~SDlgRunListKey() = default;

int SDlgRunListKey::TabIndexFromText(const std::wstring& text) {
    if (text.empty())
        return 2;
    size_t i = 0;
    bool negative = false;
    if (text[0] == L'-' || text[0] == L'+') {
        negative = text[0] == L'-';
        i = 1;
    }
    long value = 0;
    for (; i < text.size() && std::iswdigit(text[i]) && value < 1000; ++i)
        value = value * 10 + (text[i] - L'0');
    if (negative)
        value = -value;
    return value < 0 || value > 2 ? 2 : static_cast<int>(value);
}

std::wstring SDlgRunListKey::BuildRowXml(const std::wstring& skin, const std::wstring& brand,
                                         const std::wstring& key) {
    return L"<window layout=\"hbox\" gravity=\"center\" size=\"-2,40\" skin=\"" + skin + L"\">" +
           L"<text extend_left=\"15\" size=\"-1,-1\" class=\"ls_left_text\" text=\"" + brand + L"\"/>" +
           L"<window size=\"0,0\" weight=\"1\" />" +
           L"<text extend_right=\"3\" size=\"67,-1\" class=\"ls_right_text\" align=\"center\" text=\"" + key +
           L"\"/>" + L"</window>";
}

BOOL SDlgRunListKey::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                          LRESULT& lResult, DWORD dwMsgMapID) {
    if (uMsg == WM_INITDIALOG) {
        lResult = OnInitDialog();
        return TRUE;
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL SDlgRunListKey::_HandleEvent(EventArgs* e) {
    if (e->GetID() == EventCmd::EventID) {
        if (e->nameFrom == L"btn_close") {
            EndDialog(8);
            return TRUE;
        }
        int id = e->idFrom;
        if (id >= kFirstTabButtonId && id < kFirstTabButtonId + 3) {
            OnTabButton(dynamic_cast<SWindow*>(e->sender));
            return TRUE;
        }
    }
    return SDlgBase::_HandleEvent(e);
}

LRESULT SDlgRunListKey::OnInitDialog() {
    if (SWindow* title = FindChildByName(L"text_title"))
        title->SetWindowText(L"Velmora一键重装");
    ::SetWindowTextW(m_hWnd, L"Velmora一键重装");

    int index = TabIndexFromText(accountstore::GetText(kStoreKey));
    tab_ = FindChildByName2<STabCtrl>(L"tab_moudle");
    if (tab_)
        tab_->SetCurSel(index);
    tabButtons_.clear();
    for (const wchar_t* name : {L"btn_computer_diy", L"btn_notebook", L"btn_brand_computer"})
        tabButtons_.push_back(FindChildByName(name));
    if (SWindow* b = tabButtons_[static_cast<size_t>(index)])
        b->SetCheck(TRUE);

    InitKeyTable();
    FillColumns(L"wd_diy", motherboards_);
    FillColumns(L"wd_notebook", notebooks_);
    FillColumns(L"wd_brand", desktops_);
    return 0;
}

void SDlgRunListKey::FillColumns(const std::wstring& prefix, const KeyList& list) {
    SWindow* columns[3] = {};
    for (int c = 0; c < 3; ++c) {
        columns[c] = FindChildByName((prefix + L"_" + std::to_wstring(c + 1)).c_str());
        if (!columns[c])
            return;
    }
    size_t rows = (list.size() + 2) / 3;
    for (size_t r = 0; r < rows; ++r) {
        const wchar_t* skin = r % 2 == 0 ? L"bg_list_1" : L"bg_list_2";
        for (size_t c = 0; c < 3; ++c) {
            size_t item = 3 * r + c;
            std::wstring xml = item < list.size() ? BuildRowXml(skin, list[item].first, list[item].second)
                                                  : BuildRowXml(skin, L"", L"");
            columns[c]->CreateChildren(xml.c_str());
        }
    }
}

void SDlgRunListKey::OnTabButton(SWindow* button) {
    if (!button || !tab_)
        return;
    int current = tab_->GetCurSel();
    if (current >= 0 && current < static_cast<int>(tabButtons_.size()) &&
        tabButtons_[static_cast<size_t>(current)])
        tabButtons_[static_cast<size_t>(current)]->SetCheck(FALSE);
    button->SetCheck(TRUE);
    int index = button->GetID() - kFirstTabButtonId;
    tab_->SetCurSel(index);
    accountstore::SetText(kStoreKey, std::to_wstring(index));
}

void SDlgRunListKey::InitKeyTable() {
    motherboards_ = {
        {L"华硕主板", L"F8"},       {L"技嘉主板", L"F12"},        {L"微星主板", L"F8"},
        {L"映泰主板", L"F9"},       {L"梅捷主板", L"ESC或F12"},   {L"七彩虹主板", L"ESC或F11"},
        {L"华擎主板", L"F11"},      {L"斯巴达克主板", L"ESC"},    {L"昂达主板", L"F11"},
        {L"双敏主板", L"ESC"},      {L"翔升主板", L"F10"},        {L"精英主板", L"ESC或F11"},
        {L"冠盟主板", L"F11或F12"}, {L"富士康主板", L"ESC或F12"}, {L"顶星主板", L"F11或F12"},
        {L"铭瑄主板", L"ESC"},      {L"盈通主板", L"F8"},         {L"捷波主板", L"ESC"},
        {L"Intel主板", L"F12"},     {L"杰微主板", L"ESC或F8"},    {L"致铭主板", L"F12"},
        {L"磐英主板", L"ESC"},      {L"磐正主板", L"ESC"},        {L"冠铭主板", L"F9"},
    };
    notebooks_ = {
        {L"联想笔记本", L"F12"},      {L"宏基笔记本", L"F12"},     {L"华硕笔记本", L"ESC"},
        {L"惠普笔记本", L"F9"},       {L"联想Tinkpad", L"F12"},    {L"戴尔笔记本", L"F12"},
        {L"神州笔记本", L"F12"},      {L"东芝笔记本", L"F12"},     {L"三星笔记本", L"F12"},
        {L"IBM笔记本", L"F12"},       {L"富士通笔记本", L"F12"},   {L"海尔笔记本", L"F12"},
        {L"方正笔记本", L"F12"},      {L"清华同方笔记本", L"F12"}, {L"微星笔记本", L"F11"},
        {L"明基笔记本", L"F9"},       {L"技嘉笔记本", L"F12"},     {L"Gateway笔记本", L"F12"},
        {L"EMachines笔记本", L"F12"}, {L"索尼笔记本", L"ESC"},     {L"苹果笔记本", L"长按“Option”"},
        {L"小米笔记本", L"F12"},      {L"外星人笔记本", L"F12"},
    };
    desktops_ = {
        {L"联想台式机", L"F12"}, {L"惠普台式机", L"F12"},     {L"宏基台式机", L"F12"},
        {L"戴尔台式机", L"ESC"}, {L"神舟台式机", L"F12"},     {L"华硕台式机", L"F12"},
        {L"方正台式机", L"F12"}, {L"清华同方台式机", L"F12"}, {L"海尔台式机", L"F12"},
        {L"明基台式机", L"F12"},
    };
}
