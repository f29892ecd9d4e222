// The entry bridge's calls that the game main object makes too: pausing and
// resuming the loop timer, and start-up progress reports to the host. They
// live under the game main object so that it need not include the bridge.
#pragma once

extern "C" {
void gmain_pause();
void gmain_resume();
void gmain_sendUserReport(int code);
}
