// The start-up registration of the program's widgets: the classes a layout
// gets by tag, a second registration refused, base tags answered by IsClass,
// the tooltip factory put in place at its point and the web engine started
// by the first web view a layout makes, not by the registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shipped/soui/SHostWnd.h"
#include "tests/uikit/UiKitTestApp.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/RegisterUiKitWidgets.h"
#include "uikit/SComboBoxEx.h"
#include "uikit/SCtrlIConEx.h"
#include "uikit/SCtrlPart.h"
#include "uikit/SHeaderCtrlEx.h"
#include "uikit/SListBoxEx.h"
#include "uikit/SMgrTooltip.h"
#include "uikit/SStarsRating.h"
#include "uikit/STextLoadAnimateControl.h"
#include "uikit/SWkeWebkit.h"

using namespace SOUI;

namespace {

// The window tags of the table, in registration order.
const std::vector<std::wstring> kTags = {
    L"mclistviewex", L"header2",     L"part",      L"captionex",  L"wkeWebkit", L"imgex",          L"iconex",
    L"gifplayer",    L"starsrating", L"listboxEx", L"comboboxEx", L"edit2",     L"textloadanimate"};

// Which tags the factory knows at this moment.
std::vector<std::wstring> Registered() {
    std::vector<std::wstring> out;
    for (const std::wstring& t : kTags) {
        if (SWindow* w = App()->CreateWindowByName(t.c_str())) {
            out.push_back(t);
            delete w;
        }
    }
    return out;
}

// The tooltip factory that notes what was registered when it was installed.
struct NotingFactory : ToolTipFactory {
    std::vector<std::wstring>* noted;
    explicit NotingFactory(std::vector<std::wstring>* n) : noted(n) {}
    long AddRef() override {
        if (noted->empty())
            *noted = Registered();
        return ToolTipFactory::AddRef();
    }
};

// Runs the start-up registration on a factory emptied of the table's classes.
struct Registration {
    std::vector<std::wstring> atEngine, atTooltips;
    int engineStarts = 0;
    Registration() {
        uikittest::TheApp();
        for (const std::wstring& t : kTags)
            App()->UnregisterWindowClass(t.c_str());
        SAutoRefPtr<IToolTipFactory> previous = App()->GetToolTipFactory();
        SAutoRefPtr<IToolTipFactory> tips;
        tips.Attach(new NotingFactory(&atTooltips));
        uikit::RegisterUiKitWidgets(App(), tips, [this] {
            ++engineStarts;
            atEngine = Registered();
            webtest::UseNodeEngine();
        });
        EXPECT_EQ(App()->GetToolTipFactory(), static_cast<IToolTipFactory*>(tips));
        App()->SetToolTipFactory(previous);
    }
    // The views of later tests start the engine without this object.
    ~Registration() {
        SWkeWebkit::SetEngineStart([] { webtest::UseNodeEngine(); });
    }
};

TEST(WidgetRegistration, TooltipsBeforeTheLastRow) {
    Registration r;
    std::vector<std::wstring> allButLast(kTags.begin(), kTags.end() - 1);
    EXPECT_EQ(r.atTooltips, allButLast);
    EXPECT_EQ(Registered(), kTags);
}

// The engine is not started by the registration (nor by a web view object
// that shows no page), but by the first web view a layout makes, once.
TEST(WidgetRegistration, TheFirstWebViewOfALayoutStartsTheEngineOnce) {
    Registration r;
    EXPECT_EQ(r.engineStarts, 0);
    SHostWnd host;
    ASSERT_NE(host.Create(nullptr, WS_POPUP, 0, 0, 0, 400, 300), nullptr);
    ASSERT_NE(host.GetRoot()->CreateChildren(L"<window><text name=\"t\"/></window>"), nullptr);
    EXPECT_EQ(r.engineStarts, 0);
    ASSERT_NE(host.GetRoot()->CreateChildren(L"<window><wkeWebkit name=\"a\"/></window>"), nullptr);
    EXPECT_EQ(r.engineStarts, 1);
    EXPECT_EQ(r.atEngine, kTags);
    auto* first = host.GetRoot()->FindChildByName2<SWkeWebkit>(L"a");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->GetWebView(), nullptr) << "the view was made before the engine started";
    ASSERT_NE(host.GetRoot()->CreateChildren(L"<window><wkeWebkit name=\"b\"/></window>"), nullptr);
    EXPECT_EQ(r.engineStarts, 1);
    host.DestroyWindow();
}

TEST(WidgetRegistration, LayoutTagsBuildTheProgramsClasses) {
    Registration r;
    SHostWnd host;
    ASSERT_NE(host.Create(nullptr, WS_POPUP, 0, 0, 0, 400, 300), nullptr);
    SWindow* made = host.GetRoot()->CreateChildren(
        L"<window><comboboxex name=\"c\"/><iconex name=\"i\"/><part name=\"p\"/>"
        L"<wkeWebkit name=\"w\"/><textloadanimate name=\"t\"/><listboxex name=\"l\"/><header2 name=\"h\"/>"
        L"</window>");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<SComboBoxEx*>(made->FindChildByName(L"c")), nullptr);
    EXPECT_NE(dynamic_cast<SCtrlIConEx*>(made->FindChildByName(L"i")), nullptr);
    EXPECT_NE(dynamic_cast<SCtrlPart*>(made->FindChildByName(L"p")), nullptr);
    EXPECT_NE(dynamic_cast<SWkeWebkit*>(made->FindChildByName(L"w")), nullptr);
    EXPECT_NE(dynamic_cast<STextLoadAnimateControl*>(made->FindChildByName(L"t")), nullptr);
    // Lists find their parts by the base tags.
    ASSERT_NE(made->FindChildByName(L"l"), nullptr);
    EXPECT_TRUE(made->FindChildByName(L"l")->IsClass(L"listbox"));
    ASSERT_NE(made->FindChildByName(L"h"), nullptr);
    EXPECT_TRUE(made->FindChildByName(L"h")->IsClass(L"header"));
    EXPECT_TRUE(made->FindChildByName(L"p")->IsClass(L"captionex"));
    EXPECT_TRUE(made->FindChildByName(L"p")->IsClass(L"caption"));
    host.DestroyWindow();
}

TEST(WidgetRegistration, ASecondRegistrationIsRefusedAndKeepsTheFirst) {
    Registration r;
    EXPECT_FALSE(App()->RegisterWindowClass<SStarsRating>());
    SWindow* w = App()->CreateWindowByName(L"starsrating");
    ASSERT_NE(w, nullptr);
    EXPECT_NE(dynamic_cast<SStarsRating*>(w), nullptr);
    delete w;
}

}  // namespace
