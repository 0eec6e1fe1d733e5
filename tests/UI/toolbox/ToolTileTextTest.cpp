// A tile's description as the page draws it: wrapped in its box of two
// lines, it never leaves one character alone on a line, whatever its length,
// at 100 % and 150 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Share/CodePage.h"
#include "UI/toolbox/ToolMarkup.h"
#include "shipped/soui/SLayoutSize.h"
#include "shipped/soui/SRender.h"
#include "tests/UI/toolbox/ToolboxPageHost.h"
#include "tests/uikit/UiKitTestApp.h"

namespace {

struct InkLine {
    int top = 0, bottom = 0, left = 0, right = 0;
};

// The lines of text drawn in box: the runs of rows that hold ink (pixels
// far from the colour just left of the box), each with its ink's extent.
std::vector<InkLine> InkLines(SOUI::SRenderTarget* rt, const SOUI::CRect& box) {
    const DWORD ground = rt->PixelAt(box.left - 1, box.top);
    auto ink = [ground](DWORD px) {
        int sum = 0;
        for (int shift : {0, 8, 16})
            sum +=
                std::abs(static_cast<int>((px >> shift) & 0xFF) - static_cast<int>((ground >> shift) & 0xFF));
        return sum > 120;
    };
    std::vector<InkLine> lines;
    bool inLine = false;
    for (int y = box.top; y < box.bottom; ++y) {
        int left = -1, right = -1;
        for (int x = box.left; x < box.right; ++x) {
            if (ink(rt->PixelAt(x, y))) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left < 0) {
            inLine = false;
            continue;
        }
        if (!inLine) {
            lines.push_back({y, y, left, right});
            inLine = true;
        }
        InkLine& line = lines.back();
        line.bottom = y;
        line.left = std::min(line.left, left);
        line.right = std::max(line.right, right);
    }
    return lines;
}

TEST(ToolTileText, NoDescriptionLeavesACharacterAloneOnALine) {
    uikittest::TheApp();
    toolboxtest::PageHost host;
    ASSERT_TRUE(host.Create(nullptr));
    const std::wstring words = L"一键备份还原系统分区与驱动程序并可随时恢复到备份时的状态";
    int longestFirstLine = 0;
    for (int scale : {100, 150}) {
        // A character of the description's font is about as wide as its size.
        const int character = SOUI::ScaleInt(12, scale);
        for (int length = 8; length <= static_cast<int>(words.size()); ++length) {
            SCOPED_TRACE(::testing::Message() << scale << "% " << length << " characters");
            ToolInfo tool;
            tool.id = 5000 + length;
            tool.tool_name = "备份还原";
            tool.description = WideToUtf8(words.substr(0, length));
            SOUI::SWindow* tile = host.GetRoot()->CreateChildren(tool_markup::TileMarkup(tool).c_str());
            ASSERT_NE(tile, nullptr);
            tile->SetAttribute(L"pos", L"20,20,@260,@106");
            host.SetScale(scale);
            host.UpdateLayout();
            SOUI::SWindow* description = tile->GetWindow(SOUI::GSW_FIRSTCHILD);
            while (description &&
                   std::wstring(description->GetWindowText().c_str()) != words.substr(0, length))
                description = description->GetWindow(SOUI::GSW_NEXTSIBLING);
            ASSERT_NE(description, nullptr);
            const std::vector<InkLine> lines = InkLines(host.Render(), description->GetWindowRect());
            ASSERT_FALSE(lines.empty());
            for (const InkLine& line : lines)
                EXPECT_GT(line.right - line.left + 1, character * 3 / 2)
                    << "a line of one character at row " << line.top;
            longestFirstLine = std::max(longestFirstLine, lines[0].right - lines[0].left + 1);
            if (length == static_cast<int>(words.size()) && scale == 100) {
                SOUI::SaveRenderTargetPng(*host.Render(), uikittest::PngPath(L"toolbox_tile_text_100"));
                host.SetScale(150);
                host.UpdateLayout();
                SOUI::SaveRenderTargetPng(*host.Render(), uikittest::PngPath(L"toolbox_tile_text_150"));
            }
            host.GetRoot()->DestroyChild(tile);
        }
    }
    // The descriptions did wrap: a first line nearly as wide as the box.
    EXPECT_GT(longestFirstLine, SOUI::ScaleInt(150, 150));
    host.SetScale(100);
}

}  // namespace
