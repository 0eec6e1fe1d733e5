// Linked into the start-up comparison's build of the program only: every
// picture goes through GDI+, from before the program's entry point.
#include "shipped/soui/SPictureDecode.h"

namespace {

const bool kEveryPictureThroughGdiplus = (SOUI::picture_decode::SetEveryPictureThroughGdiplus(true), true);

}  // namespace
