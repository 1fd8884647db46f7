// mobile_share's starter: runs the LAN access server as the host's share state.
#pragma once

#include "host_state.h"

namespace zelvo::host {

ShareStarter lan_share_starter();

}  // namespace zelvo::host
