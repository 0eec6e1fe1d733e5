#pragma once
// Resource paths and control names the UI kit takes from the program's
// tables, kept as texts in one place until the generated tables exist.
namespace uires {
inline constexpr wchar_t kDlgMask[] = L"LAYOUTGLOBAL:dlg_mask";
inline constexpr wchar_t kXmlTip[] = L"LAYOUTGLOBAL:XML_TIP";
inline constexpr wchar_t kDlgTooltip[] = L"LAYOUTGLOBAL:dlg_tooltip";
inline constexpr wchar_t kXmlDlgTooltip[] = L"LAYOUT:XML_DLG_TOOLTIP";
inline constexpr wchar_t kXmlDlgCustomText[] = L"LAYOUT:XML_DLG_CUSTOM_TEXT";
}  // namespace uires

namespace uiname {
inline constexpr wchar_t bg_mask[] = L"bg_mask";
inline constexpr wchar_t btn_close[] = L"btn_close";
inline constexpr wchar_t btn_cancel[] = L"btn_cancel";
inline constexpr wchar_t btn_confirm[] = L"btn_confirm";
inline constexpr wchar_t btn_ok[] = L"btn_ok";
inline constexpr wchar_t btn_no[] = L"btn_no";
inline constexpr wchar_t title_name[] = L"title_name";
inline constexpr wchar_t img_tip[] = L"img_tip";
inline constexpr wchar_t wnd_bkgnd[] = L"wnd_bkgnd";
inline constexpr wchar_t wnd_tip[] = L"wnd_tip";
inline constexpr wchar_t wnd_content[] = L"wnd_content";
inline constexpr wchar_t text_content[] = L"text_content";
inline constexpr wchar_t text_title[] = L"text_title";
inline constexpr wchar_t wnd_shadow[] = L"wnd_shadow";
inline constexpr wchar_t dlg_main[] = L"dlg_main";
inline constexpr wchar_t part_caption[] = L"part_caption";
inline constexpr wchar_t part_bottom[] = L"part_bottom";
inline constexpr wchar_t txt_tip[] = L"txt_tip";
}  // namespace uiname
