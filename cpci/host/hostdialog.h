// System message boxes and confirm boxes shown by the Java host's
// MessageBoxProcess class, the script waiting for a confirm answer, and the
// host's connectivity test.
#pragma once

struct _wstring;
struct _objectarr;
struct _uivm;

// An information box without answer (texts from their UTF-16 content).
void setSystemMessageBoxOptions(_wstring* title, _wstring* text);
// Does nothing: the box is shown by setSystemMessageBoxOptions.
void showSystemMessageBox();
// Records the VM as the one waiting for the answer (a counted reference;
// one replaced is released), then asks the host for the box with the
// button texts (UTF-8 form each). -1 in every case.
int showSystemConfirm(_wstring* title, _wstring* text, _objectarr* buttons, _uivm* waitingVm);
// On the loop thread, for the host's answer: button 0 resumes the waiting
// VM with 1, button 1 with 0, and the VM is then released; any other
// button, or no waiting VM, does nothing.
void showSystemConfirmAnswered(int button);
// The VM waiting for a confirm answer (borrowed), or null.
_uivm* showSystemConfirmWaitingVM();
// Lets go of the waiting VM without resuming it.
void showSystemConfirmRelease();
// 1 when the host's connectivity check answers 1, else 0.
int testNetworkReachability();
