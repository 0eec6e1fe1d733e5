// The shapes the long-function scanner (scripts/long-functions.py) must see.
// Each "expect" comment names the function that starts on the next line and
// its length in lines; the scanner must list these and nothing else.
#include <vector>

#define TWICE(x) ((x) * 2)

// expect Widget::Widget 7
Widget::Widget(int a)
    : a_{a},
      pair_{{1, 2}, {3, 4}},
      name_(L"{not a brace}"),
      c_{L'}'} {
    Start();
}

// expect Widget::operator= 5
Widget& Widget::operator=(const Widget& other) {
    a_ = other.a_;
    pair_ = other.pair_;
    return *this;
}

// expect Widget::operator== 3
bool Widget::operator==(const Widget& other) const {
    return a_ == other.a_;
}

// expect Widget::operator() 3
int Widget::operator()(int x) const {
    return TWICE(x);
}

class Window : public Base {
public:
    SOUI_CLASS_NAME(Window, L"window")
    // expect BEGIN_MSG_MAP_EX(Window) 5
    BEGIN_MSG_MAP_EX(Window)
        MSG_WM_PAINT(OnPaint)
        MSG_WM_SIZE(OnSize)
        CHAIN_MSG_MAP(Base)
    END_MSG_MAP()
    // expect OnPaint 3
    void OnPaint() {
        Draw();
    }

protected:
    // expect EVENT_MAP_BEGIN() 4
    EVENT_MAP_BEGIN()
        EVENT_NAME_COMMAND(L"btn_ok", OnOk)
        EVENT_NAME_COMMAND(L"btn_cancel", OnCancel)
    EVENT_MAP_END2(Base)
};

// One definition for both sets.
#define SHARED_CHECKS(Set)     \
    /* expect Set::CheckOne 4 */ \
    bool Set::CheckOne() {     \
        Trace(#Set "::CheckOne"); \
        return One();          \
    }                          \
    /* expect Set::CheckTwo 3 */ \
    bool Set::CheckTwo() {     \
        return Two();          \
    }

SHARED_CHECKS(First)
SHARED_CHECKS(Second)

#undef SHARED_CHECKS

// expect Defaulted 4
void Defaulted(std::vector<int> ids = {}, int limit = 1'000) {
    const wchar_t quote = L'\'';
    Use(ids, limit, quote);
}
