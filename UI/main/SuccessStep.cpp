#include "UI/main/CMainDlg.h"

bool CMainDlg::RunSuccessDialog() {
    return false;
}
