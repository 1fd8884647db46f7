#include "host_state.h"

namespace zelvo::host {

void shut_down(HostState& state, const engine::EngineService& service) {
  // One lock at a time: shutdown takes and releases each slot's lock in turn.
  for (engine::EngineSlot* slot : {&state.analysis, &state.batch, &state.black, &state.white}) {
    service.shutdown(*slot);
  }
  std::lock_guard lock(state.share.lock);
  if (state.share.server) {
    state.share.server->stop();
    state.share.server.reset();
  }
}

}  // namespace zelvo::host
