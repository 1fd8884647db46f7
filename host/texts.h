// The texts users see for what the engine service and the LAN server report by code: the host
// hands these tables to both (the desktop's engine slots, mobile_share and `zelvo serve`).
#pragma once

#include <memory>

#include <zelvo/engine/texts.hpp>
#include <zelvo/lan/texts.hpp>

namespace zelvo::host {

const std::shared_ptr<const engine::Texts>& engine_texts();
const std::shared_ptr<const lan::Texts>& lan_texts();

}  // namespace zelvo::host
