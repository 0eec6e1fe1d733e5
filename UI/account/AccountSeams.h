#pragma once
// The lower subsystems read server-side settings and the client identity
// through seams of their own (frame/IAccountSettings.h, net/NetIdentity.h);
// these adapters answer them from the account session. Start-up installs them
// once the session exists; RemoveAccountSeams takes them out again.
void InstallAccountSeams();
void RemoveAccountSeams();
