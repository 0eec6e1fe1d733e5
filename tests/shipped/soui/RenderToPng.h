#pragma once
// Test aid: render a host window or a layout into a PNG file, so tests can
// check what is drawn and people can look at it.
#include <string>

#include "shipped/soui/SHostWnd.h"

namespace souitest {

// Paints the host's whole tree (at its current layout) and saves it.
bool RenderHostToPng(SOUI::SHostWnd& host, const std::wstring& pngPath);
// Builds a layout ("TYPE:NAME") in a hidden host at the given scale and saves its picture.
bool RenderLayoutToPng(const wchar_t* layout, const std::wstring& pngPath, int scale = 100);
// Makes a font file of the Linux host usable by this process (private).
bool LoadHostFont(const char* linuxPath);

}  // namespace souitest
