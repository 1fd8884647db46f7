// HostState: the one record shared by every host command for the whole run — the fallback
// configuration path, the three engine slots, and the share state (the running LAN server, if any).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include <zelvo/engine/service.hpp>

namespace zelvo::host {

// A running LAN access server as the host sees it.
class ShareServer {
 public:
  virtual ~ShareServer() = default;
  virtual std::string url() const = 0;
  // Stops the server and waits for its thread to end.
  virtual void stop() = 0;
};

// Starts a LAN access server: (address text, port, engine registration, fallback configuration)
// -> the running server, or the server's refusal message.
using ShareStarter = std::function<std::variant<std::unique_ptr<ShareServer>, std::string>(
    const std::string& ip, int port, const nlohmann::json& config,
    const std::filesystem::path& fallback_config)>;

inline constexpr int kSharePort = 47832;

struct ShareState {
  std::mutex lock;
  std::unique_ptr<ShareServer> server;  // absent while no phone sharing runs
};

struct HostState {
  explicit HostState(std::filesystem::path fallback)
      : fallback_config(std::move(fallback)),
        black(fallback_config),
        white(fallback_config),
        analysis(fallback_config),
        batch(fallback_config) {}

  const std::filesystem::path fallback_config;
  engine::EngineSlot black;
  engine::EngineSlot white;
  engine::EngineSlot analysis;
  engine::EngineSlot batch;  // KataGo's analysis engine (whole-game analysis)
  ShareState share;
};

// Application exit: stops the analysis, batch, black and white engines in that order (each under
// its own lock; a slot whose lock is broken is skipped), then the LAN server, if one runs.
void shut_down(HostState& state, const engine::EngineService& service);

}  // namespace zelvo::host
