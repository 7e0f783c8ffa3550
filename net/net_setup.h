// The message layer's side of the set-up screens.
#pragma once

#include "shell/net_port.h"

// Reports the race slots that changed since their last report (every slot when `all`) to the
// race-slot screen through the screens' port.
void mpp_report_slots(bool all);
// Forgets what was reported: the next report tells every slot and the status afresh.
void mpp_forget_reported_slots();
NetSetupStatus mpp_setup_status();
