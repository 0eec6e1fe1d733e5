#include "uikit/AppServices.h"

namespace {
CBLLUserSession* g_session = nullptr;
}  // namespace

CBLLUserSession* CBLLUserSession::Instance() {
    return g_session;
}

void CBLLUserSession::SetInstance(CBLLUserSession* session) {
    g_session = session;
}
