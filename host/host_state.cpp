#include "host_state.h"

namespace zelvo::host {

void shut_down(HostState& state, const engine::EngineService& service) {
  // One lock at a time: shutdown takes and releases each slot's lock in turn.
  for (engine::EngineSlot* slot : {&state.analysis, &state.black, &state.white}) {
    service.shutdown(*slot);
  }
  std::lock_guard lock(state.share.lock);
  if (state.share.server) {
    state.share.server->stop();
    state.share.server.reset();
  }
  // The stopped engines' reader threads end once their pipes close; let them finish before the
  // process tears down what they use.
  engine::wait_for_engine_readers(std::chrono::seconds(2));
}

}  // namespace zelvo::host
