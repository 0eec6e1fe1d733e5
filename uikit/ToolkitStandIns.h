#pragma once
// Small stand-ins for toolkit controls and behaviour that the UI kit's
// layouts use and the toolkit does not offer yet: a read-only text edit
// ("edit"), a clipping scroll view ("scrollview"), the caption control that
// drags its host, accelerator keys of layout buttons ("accel"), and hosts
// whose layout width or height is wrap-content sizing themselves to it.
// The controls are registered only under tags the toolkit does not know, so
// the toolkit's own classes win as soon as they exist.
#include <string>
#include <utility>
#include <vector>

#include <richedit.h>

#include "platform/soui/SHostWnd.h"

namespace uikit {

// A multi-line, read-only text box: multiLines, wordWrap, readOnly, maxWidth
// and autoFitSize (wrap-content size follows the text, wrapped at maxWidth).
// Answers EM_EXGETSEL and EM_EXSETSEL with a kept selection.
class SStandInEdit : public SOUI::SWindow {
    SOUI_CLASS_NAME(SStandInEdit, L"edit")
public:
    SStandInEdit();
    SOUI::CSize GetDesiredSize(int wid, int hei) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool IsReadOnly() const { return readOnly_; }

protected:
    HRESULT OnSetAttribute(const SOUI::SStringW& lname, const SOUI::SStringW& value, BOOL loading) override;
    void UpdateFormat();
    bool multiLine_ = false, wordWrap_ = false, readOnly_ = false, autoFit_ = false;
    SOUI::SLayoutSize maxWidth_;
    bool hasMaxWidth_ = false;
    CHARRANGE sel_{0, 0};
};

// A view that clips its children to its rectangle; viewSize is accepted.
class SStandInScrollView : public SOUI::SWindow {
    SOUI_CLASS_NAME(SStandInScrollView, L"scrollview")
protected:
    HRESULT OnSetAttribute(const SOUI::SStringW& lname, const SOUI::SStringW& value, BOOL loading) override;
    SOUI::SStringW viewSize_;
};

// The caption: a press drags the host window, a double click maximises or
// restores a resizable host.
class SStandInCaption : public SOUI::SWindow {
    SOUI_CLASS_NAME(SStandInCaption, L"caption")
public:
    void OnLButtonDown(UINT flags, SOUI::CPoint pt) override;
    void OnLButtonDbClick(UINT flags, SOUI::CPoint pt) override;
};

// The toolkit's caption control as the part controls derive from it.
using SToolkitCaption = SStandInCaption;

// Accelerator keys named by the `accel` attribute of layout elements ("esc",
// "enter", a letter, "space", "f1".."f12"). A key press fires the command of
// the named control when it is visible and enabled.
class CLocalAccel {
public:
    void Load(pugi::xml_node layoutRoot);
    bool OnKeyDown(SOUI::SHostWnd& host, UINT vk) const;
    size_t Count() const { return keys_.size(); }

private:
    std::vector<std::pair<UINT, SOUI::SStringW>> keys_;
};
// The virtual key of an accelerator text; 0 when not understood.
UINT ParseAccelKey(const SOUI::SStringW& text);

// Sizes a host whose layout width and/or height is wrap-content to what its
// root needs, keeping its top-left corner. No-op when neither wraps.
void FitHostToContent(SOUI::SHostWnd& host, bool wrapWidth, bool wrapHeight);

// Registers the stand-in controls under the tags the toolkit lacks.
void RegisterToolkitStandIns(SOUI::SApplication* app);

}  // namespace uikit
