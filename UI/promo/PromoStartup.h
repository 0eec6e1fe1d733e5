#pragma once
// Start-up installs the promotions behind the UI kit's declarations: the
// bottom bar's advertisement bridge, the caption bar's hot-plug starter, and
// the usage-report context with its report channel.
void InstallPromotions();
