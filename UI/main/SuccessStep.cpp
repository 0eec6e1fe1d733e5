/*
 * Runs the result dialog modally; on false, RunDeferredDialogs quits the program.
 */
#include "UI/common/SDlgSuccess.h"
#include "UI/main/CMainDlg.h"

bool CMainDlg::RunSuccessDialog() {
    SDlgSuccess dlg;
    dlg.DoModal(m_hWnd);
    return dlg.IsAdShown();
}
